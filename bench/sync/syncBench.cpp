// trackValue on tracks of 10, 1,000 and 100,000 keys at precomputed random
// rows. Reports the time per evaluation, that time over log2 of the key
// count (flat if the cost grows with the logarithm), a fit of the growth,
// and the allocations made while timing (to be 0).
#include "sync.h"
#include "toolCommandLine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// glibc's own entry points behind the public names. The replacements below forward to them, since
// calling malloc from malloc would recurse.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

// Every allocation of the program, operator new included, comes here.
static long allocations = 0;

extern "C" void* malloc(std::size_t size) noexcept {
    ++allocations;
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    ++allocations;
    return __libc_calloc(count, size);
}

// A realloc counts as one allocation whether or not the block has to move.
extern "C" void* realloc(void* pointer, std::size_t size) noexcept {
    ++allocations;
    return __libc_realloc(pointer, size);
}

namespace {

constexpr std::size_t rowCount = 4096; // a power of two, for the index mask

std::vector<SyncKey> makeKeys(int count, std::mt19937& random) {
    std::vector<SyncKey> keys;
    std::int32_t row = 0;
    for (int i = 0; i < count; ++i) {
        // Gaps of 1 to 8 rows keep the rows strictly increasing, and 100,000 keys end at row
        // 800,000 at most, well inside 32 bits.
        row += 1 + static_cast<std::int32_t>(random() % 8);
        keys.push_back({row, static_cast<float>(random() % 2000) - 1000.0f, SyncInterpolation{i % 4}});
    }
    return keys;
}

// Reaches 8 rows past both ends, so some evaluations fall before the first key or after the last.
// The keys must not be empty, as front and back are read.
std::vector<double> makeRows(const std::vector<SyncKey>& keys, std::mt19937& random) {
    std::uniform_real_distribution<double> spread(keys.front().row - 8.0, keys.back().row + 8.0);
    std::vector<double> rows(rowCount);
    for (double& row : rows) {
        row = spread(random);
    }
    return rows;
}

void trackValueAtRandomRows(benchmark::State& state) {
    // A fixed seed, so each call of this function for a given key count measures the same keys and
    // rows.
    std::mt19937 random(5);
    std::vector<SyncKey> keys = makeKeys(static_cast<int>(state.range(0)), random);
    std::vector<double> rows = makeRows(keys, random);
    char name[] = "bench";
    // The track points into the storage of keys, which must therefore not grow or go away while
    // the track is in use.
    SyncTrack track = {name, keys.data(), static_cast<std::int32_t>(keys.size())};
    std::size_t next = 0;
    // Read after the keys and rows are built, so their allocations stay out of the count.
    long before = allocations;
    for (auto _ : state) {
        // The mask wraps the index: after 4095 comes 4096 & 4095 = 0. DoNotOptimize keeps the
        // compiler from dropping the unused result.
        benchmark::DoNotOptimize(trackValue(&track, rows[next++ & (rowCount - 1)]));
    }
    long made = allocations - before;
    double evaluations = static_cast<double>(state.iterations());
    state.counters["allocations"] = static_cast<double>(made);
    // An inverted rate is time over value, here seconds per evaluation and per log2 of the keys:
    // 100 ns at 1,000 keys is 100 / 9.97, about 10 ns.
    state.counters["perLog2Keys"] = benchmark::Counter(evaluations * std::log2(static_cast<double>(keys.size())),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(trackValueAtRandomRows)->Arg(10)->Arg(1000)->Arg(100000)->Complexity(benchmark::oLogN);

namespace {
const char help[] = R"(Usage: sync_bench [--benchmark_OPTION=VALUE...]

Times trackValue on tracks of 10, 1,000 and 100,000 keys at random rows:
the time per evaluation, that time over log2 of the key count, a fit of
the growth, and the allocations made while timing (to be 0). The options
are Google Benchmark's own, as --benchmark_filter=REGEX,
--benchmark_repetitions=N or --benchmark_format=json. Needs no display.

)" TOOL_EXIT_CODES_HELP;
} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(help, stdout);
            return toolDone;
        }
        // Only the prefix is checked here; a misspelt option that has it is caught by
        // ReportUnrecognizedArguments after Initialize has taken out those it knows.
        if (arg.rfind("--benchmark_", 0) != 0)
            return toolUsageError("sync_bench", "unknown option '" + arg + "'; the options are --benchmark_*");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return toolBadUsage;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return toolDone;
}
