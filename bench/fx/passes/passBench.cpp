// Milliseconds per run of each pass at 1280 by 720 into RGBA32F, beside the
// same pass with its formulas written out plainly (baselinePrograms.h),
// measured in the same process, and the whole chain of twelve runs (two
// sweeps) against the plain chain. The fastest of repeated runs after
// warm-up: other work on the machine only ever slows a run down, so the
// fastest is the one it disturbed least. glFinish brackets each
// measurement, so the renderer's queue is timed too.
//
//   fx_passes_bench [--runs N] [--in-chain] [--pass NAME] [PASS=FILE...]
//
// Each PASS=FILE is a program text timed as one more program of that pass
// in the same rounds, so that changes are compared under the same load;
// with --in-chain they also run in place of the piece's in a third chain.
// --pass NAME times that pass and its programs only, without the chains:
// shorter rounds, so more of them fit between the machine's bursts of load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "baselinePrograms.h"
#include "benchSupport.h"
#include "benchTiming.h"
#include "ofGL.h"
#include "passRegistry.h"
#include "passRun.h"
#include "toolCommandLine.h"

namespace {
constexpr int renderWidth = 1280;
constexpr int renderHeight = 720;
constexpr int warmUpRuns = 3;
constexpr int sweeps = 2;
const std::string tool = "fx_passes_bench";

const char help[] = R"(Usage: fx_passes_bench [--runs N] [--in-chain] [--pass NAME] [PASS=FILE...]

Times each pass of the piece at 1280x720 against the same pass with its
formulas written out plainly, and the chain of twelve runs (two sweeps)
against the plain chain: the fastest of N runs after 3 (default 15).
Each PASS=FILE is the text of a fragment program timed as one more program
of that pass beside the others; with --in-chain those programs also run in
place of the piece's in a chain of their own. --pass NAME times only that
pass, its plain version and its programs given, and no chain.
LP_NUM_THREADS sets the software renderer's threads.

)" TOOL_EXIT_CODES_HELP;

const ToolOption benchOptions[] = {{"runs", "N"}, {"in-chain"}, {"pass", "NAME"}};

// The fastest run of each job, the jobs measured in turn within every
// repetition so that drift of the machine reaches all of them alike.
std::vector<double> fastest(const std::vector<std::function<void()>>& jobs, int runs) {
    std::vector<std::vector<double>> times(jobs.size());
    for (int run = 0; run < warmUpRuns + runs; ++run)
        for (size_t j = 0; j < jobs.size(); ++j) {
            const double ms = millisecondsOf(jobs[j]);
            if (run >= warmUpRuns) times[j].push_back(ms);
        }
    std::vector<double> result;
    for (const auto& t : times) result.push_back(*std::min_element(t.begin(), t.end()));
    return result;
}

struct Extra {
    std::string pass, file, text;
};

struct Options {
    int runs = 15;
    bool inChain = false;
    std::string only; // the one pass to time, or empty for all and the chains
    std::vector<Extra> extras;
};

// The options, or the exit code to end with.
std::optional<int> optionsFrom(int argc, char** argv, Options& options) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, benchOptions, line)) return stop;
    if (line.has("runs") && (!parseToolNumber(line.value("runs"), options.runs) || options.runs <= 0))
        return toolUsageError(tool, "--runs needs a positive whole number, not '" + line.value("runs") + "'");
    options.inChain = line.has("in-chain");
    options.only = line.value("pass", "");
    if (!options.only.empty() && !makePass(options.only))
        return toolUsageError(tool, "--pass needs a pass of the piece, not '" + options.only + "'");
    if (!options.only.empty() && options.inChain)
        return toolUsageError(tool, "--pass times no chain, so it cannot go with --in-chain");
    for (const std::string& operand : line.operands) {
        const size_t eq = operand.find('=');
        Extra extra{operand.substr(0, eq), eq == std::string::npos ? "" : operand.substr(eq + 1), ""};
        if (eq == std::string::npos || !makePass(extra.pass))
            return toolUsageError(tool, "'" + operand + "' is not PASS=FILE with a pass of the piece");
        if (!options.only.empty() && extra.pass != options.only)
            return toolUsageError(tool, "'" + operand + "' is not a program of " + options.only);
        std::string fault;
        if (!readProgramText(extra.file, extra.text, fault)) return toolInputError(tool, fault);
        options.extras.push_back(extra);
    }
    return std::nullopt;
}

// The six passes of one kind, allocated, in chain order.
using Chain = std::vector<std::unique_ptr<ofxFXObject>>;

// The piece's passes, with the programs given by pass name in place of theirs.
Chain pieceChain(const std::map<std::string, std::string>& programs) {
    Chain chain;
    for (const std::string& name : passNames()) {
        chain.push_back(makePass(name));
        if (programs.count(name)) chain.back()->fragmentSource = programs.at(name);
        chain.back()->allocate(renderWidth, renderHeight);
    }
    return chain;
}

Chain plainChain() {
    Chain chain;
    for (const std::string& name : passNames()) {
        chain.push_back(makeBaselinePass(name));
        chain.back()->allocate(renderWidth, renderHeight);
    }
    return chain;
}

// A run of pass i of the chain on the output of the pass before it, as in
// the piece; the first reads its own, and the overlay the pattern field's
// as "tex1" too. With a pass given, that pass runs in place of pass i.
std::function<void()> runOf(Chain& chain, size_t i, const PassValues& values, ofxFXObject* instead = nullptr) {
    ofxFXObject& pass = instead ? *instead : *chain[i];
    const ofTexture& before = chain[i == 0 ? 0 : i - 1]->getTexture();
    const ofTexture& patternField = chain.front()->getTexture();
    return [&pass, &before, &patternField, &values] { runPassOnce(pass, {&before, &patternField}, values); };
}

std::function<void()> sweepsOf(Chain& chain, const PassValues& values) {
    return [&chain, &values] {
        for (int sweep = 0; sweep < sweeps; ++sweep)
            for (size_t i = 0; i < chain.size(); ++i) runOf(chain, i, values)();
    };
}

size_t indexOf(const std::string& pass) {
    return size_t(std::find(passNames().begin(), passNames().end(), pass) - passNames().begin());
}
} // namespace

int main(int argc, char** argv) {
    Options options;
    if (std::optional<int> stop = optionsFrom(argc, argv, options)) return *stop;
    openBenchContext();

    // Values of the piece about 30 s in, where every ray hits the lattice.
    PassValues values;
    values.time = 30.f;
    values.tracks = {1900, 1500, 3000, 0, 0, 900, 2500, 1600, 1600};

    Chain piece = pieceChain({});
    Chain plain = plainChain();
    // Each extra program as one more pass, fed as the piece's pass is.
    std::vector<std::unique_ptr<ofxFXObject>> extraPasses;
    std::map<std::string, std::string> extraPrograms;
    for (const Extra& extra : options.extras) {
        extraPasses.push_back(makePass(extra.pass));
        extraPasses.back()->fragmentSource = extra.text;
        extraPasses.back()->allocate(renderWidth, renderHeight);
        extraPrograms[extra.pass] = extra.text;
    }
    Chain changed = options.inChain ? pieceChain(extraPrograms) : Chain{};

    // Each timed pass: piece and plain jobs at 2k and 2k + 1 of the list.
    std::vector<size_t> timed;
    for (size_t i = 0; i < piece.size(); ++i)
        if (options.only.empty() || passNames()[i] == options.only) timed.push_back(i);
    const bool chains = options.only.empty();
    std::vector<std::function<void()>> jobs;
    for (size_t i : timed) {
        jobs.push_back(runOf(piece, i, values));
        jobs.push_back(runOf(plain, i, values));
    }
    if (chains) {
        jobs.push_back(sweepsOf(piece, values));
        jobs.push_back(sweepsOf(plain, values));
    }
    for (size_t e = 0; e < options.extras.size(); ++e)
        jobs.push_back(runOf(piece, indexOf(options.extras[e].pass), values, extraPasses[e].get()));
    if (options.inChain) jobs.push_back(sweepsOf(changed, values));

    const std::vector<double> ms = fastest(jobs, options.runs);
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("%dx%d RGBA32F, fastest of %d runs after %d, LP_NUM_THREADS=%s\n", renderWidth, renderHeight,
                options.runs, warmUpRuns, threads ? threads : "(default)");
    std::printf("%-22s %10s %10s %10s\n", "pass", "ms/run", "plain ms", "ratio");
    for (size_t k = 0; k < timed.size(); ++k)
        std::printf("%-22s %10.2f %10.2f %10.3f\n", passNames()[timed[k]].c_str(), ms[2 * k], ms[2 * k + 1],
                    ms[2 * k] / ms[2 * k + 1]);
    size_t next = 2 * timed.size();
    const double chain = chains ? ms[next++] : 0.0;
    const double plainChainMs = chains ? ms[next++] : 0.0;
    for (const Extra& extra : options.extras) {
        const size_t k = size_t(std::find(timed.begin(), timed.end(), indexOf(extra.pass)) - timed.begin());
        const double t = ms[next++];
        std::printf("%-22s %10.2f %10.2f %10.3f  (%s)\n", extra.pass.c_str(), t, ms[2 * k + 1], t / ms[2 * k + 1],
                    extra.file.c_str());
    }
    if (chains)
        std::printf("chain of %zu runs: %.2f ms; plain chain: %.2f ms; ratio %.3f\n", sweeps * piece.size(), chain,
                    plainChainMs, chain / plainChainMs);
    if (options.inChain)
        std::printf("chain with the programs given: %.2f ms; ratio %.3f\n", ms[next], ms[next] / plainChainMs);
    return 0;
}
