#include "toolInterrupt.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace {

// The signal handler may only read plain memory and call unlink, so the
// paths are held in fixed buffers.
constexpr int asideSlots = 8;
constexpr size_t longestAside = 4096;
std::array<std::array<char, longestAside>, asideSlots> asideFiles{};
std::array<std::atomic<bool>, asideSlots> asideInUse{};

std::atomic<bool> requested{false};

extern "C" void removeAsideFilesAndStop(int signal) {
    for (int i = 0; i < asideSlots; ++i) {
        if (asideInUse[size_t(i)].load()) {
            ::unlink(asideFiles[size_t(i)].data());
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

extern "C" void requestStop(int) { requested.store(true); }

} // namespace

void onInterrupt(InterruptPolicy policy) {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN) {
            continue; // started in the background by a shell that wants it so
        }
        struct sigaction action {};
        action.sa_handler = policy == InterruptPolicy::finishAndKeep ? requestStop : removeAsideFilesAndStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

bool interruptRequested() { return requested.load(); }

const std::atomic<bool>* interruptFlag() { return &requested; }

int holdAsideFile(const std::string& path) {
    if (path.size() >= longestAside) {
        return -1;
    }
    for (int i = 0; i < asideSlots; ++i) {
        if (!asideInUse[size_t(i)].load()) {
            std::memcpy(asideFiles[size_t(i)].data(), path.c_str(), path.size() + 1);
            asideInUse[size_t(i)].store(true);
            return i;
        }
    }
    return -1;
}

void releaseAsideFile(int slot) {
    if (slot >= 0) {
        asideInUse[size_t(slot)].store(false);
    }
}
