// What the soaks share: a process's resident memory sampled once a second,
// and the check that memory kept by it does not grow.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// PIECE_SKIP_SOAK=1 leaves the soaks out of a quick local run.
inline bool soakSkipped() {
    const char* skip = std::getenv("PIECE_SKIP_SOAK");
    return skip && std::string(skip) == "1";
}

// VmRSS of the process in KiB, 0 when it cannot be read.
inline long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

// A process built with the address checker keeps what it frees in the
// checker's quarantine (256 MB by default) and grows with it by design, to
// some 800 MiB for the piece against a flat 413 MiB without it: its curve
// says nothing of leaks. The soaks refuse to judge such a process, by name:
// the reason, or "" when the process maps no libasan.
inline std::string soakRefusal(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t name = line.find("/libasan.so");
        if (name == std::string::npos) continue;
        return "process " + std::to_string(pid) + " maps " + line.substr(line.find('/')) +
               ", the address checker's runtime: its memory grows with the checker's quarantine, so a soak cannot "
               "judge it (is this the build folder's own binary?)";
    }
    return "";
}

// The processes it started and has not yet waited for.
inline std::vector<pid_t> childrenOf(pid_t pid) {
    const std::string id = std::to_string(pid);
    std::ifstream list("/proc/" + id + "/task/" + id + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) children.push_back(child);
    return children;
}

// Calls sample() on each whole second from 0 to lastSecond, as long as
// running() holds on it.
template <class Running, class Sample>
void everySecond(int lastSecond, Running running, Sample sample) {
    const auto start = std::chrono::steady_clock::now();
    for (int second = 0; second <= lastSecond; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        if (!running()) return;
        sample();
    }
}

// Memory that is kept, as a leak keeps it, raises the floor of the curve,
// while its peaks move by a few percent under load as the GL driver frees
// and takes back buffers from frame to frame. So growth is the lowest
// sample of the last `span` seconds against the lowest of the `span`
// seconds after the first `settle`, when the first frames have made what
// the process keeps; it may be at most the limit.
constexpr double soakGrowthLimit = 1.03;

struct MemoryFloors {
    long first = 0, last = 0;
};

inline MemoryFloors memoryFloors(const std::vector<long>& kib, size_t settle, size_t span) {
    return {*std::min_element(kib.begin() + long(settle), kib.begin() + long(settle + span)),
            *std::min_element(kib.end() - long(span), kib.end())};
}

// The curve every 10 s in MiB, as " 161 759 755 ...".
inline std::string everyTenSecondsMiB(const std::vector<long>& kib) {
    std::string curve;
    for (size_t second = 0; second < kib.size(); second += 10) curve += " " + std::to_string(kib[second] / 1024);
    return curve;
}

// Prints the curve (start, after settling, the peak after it, end, every
// 10 s, the two floors) under the name, and checks its growth.
inline void expectFlatMemory(const char* name, const std::vector<long>& kib, size_t settle, size_t span) {
    ASSERT_GE(kib.size(), settle + span) << name << ": " << kib.size() << " samples, too few to tell";
    const long peak = *std::max_element(kib.begin() + long(settle), kib.end());
    std::printf("%s: resident memory at 0 s %ld KiB, at %zu s %ld KiB, peak after it %ld KiB, at the end (%zu s) "
                "%ld KiB\n",
                name, kib.front(), settle, kib[settle], peak, kib.size() - 1, kib.back());
    std::printf("%s: every 10 s, MiB:%s\n", name, everyTenSecondsMiB(kib).c_str());
    const MemoryFloors floors = memoryFloors(kib, settle, span);
    std::printf("%s: lowest of %zu..%zu s %ld KiB, of the last %zu s %ld KiB\n", name, settle, settle + span,
                floors.first, span, floors.last);
    EXPECT_LE(double(floors.last), double(floors.first) * soakGrowthLimit)
        << name << ": memory grew by more than " << int((soakGrowthLimit - 1) * 100 + 0.5) << "% after the first "
        << settle << " s";
}
