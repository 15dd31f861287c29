// Milliseconds per run of each pass at 1280 by 720 into RGBA32F, beside the
// same pass with its formulas written out plainly (baselinePrograms.h),
// measured in the same process, and the whole chain of twelve runs (two
// sweeps) against the plain chain. The fastest of repeated runs after
// warm-up: other work on the machine only ever slows a run down, so the
// fastest is the one it disturbed least. glFinish brackets each
// measurement, so the renderer's queue is timed too.
//
//   fx_passes_bench [--runs N] [--program PASS=FILE]... [--also PASS=FILE]...
//
// --program runs the text of FILE in place of the piece's program of PASS,
// to time a change to a program before it is built in; --also times the
// text of FILE as one more program of PASS in the same rounds, beside the
// others, so that several changes are compared under the same load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "baselinePrograms.h"
#include "ofAppRunner.h"
#include "ofGL.h"
#include "ofGraphics.h"
#include "passRegistry.h"
#include "passRun.h"

namespace {
constexpr int renderWidth = 1280;
constexpr int renderHeight = 720;
constexpr int warmUpRuns = 3;
constexpr int sweeps = 2;

double millisecondsOf(const std::function<void()>& work) {
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    work();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The fastest run of each job, the jobs measured in turn within every repetition so
// that drift of the machine reaches all of them alike.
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

const char* const usage =
    "usage: fx_passes_bench [--runs N] [--program PASS=FILE]... [--also PASS=FILE]...\n"
    "Times each pass of the piece at 1280x720 against the same pass with its formulas written out\n"
    "plainly, N runs after warm-up (default 15), and the chain of twelve runs against the plain chain.\n"
    "--program PASS=FILE runs the program text in FILE in place of the piece's program of PASS;\n"
    "--also PASS=FILE times it as one more program of PASS beside the others.\n"
    "LP_NUM_THREADS sets the software renderer's threads.\n";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "fx_passes_bench: %s\n%s", message.c_str(), usage);
    std::exit(2);
}

struct Extra {
    std::string pass, file, text;
};

struct Options {
    int runs = 15;
    std::map<std::string, std::string> programs; // pass name -> program text
    std::vector<Extra> extras;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Options optionsFrom(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) fail("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--runs") {
            options.runs = std::atoi(value.c_str());
            if (options.runs <= 0) fail("--runs needs a positive count, not " + value);
        } else if (arg == "--program" || arg == "--also") {
            const size_t eq = value.find('=');
            const std::string pass = value.substr(0, eq);
            if (eq == std::string::npos || !makePass(pass)) fail(arg + " needs PASS=FILE with a pass of the piece");
            const std::string file = value.substr(eq + 1);
            if (arg == "--program")
                options.programs[pass] = fileText(file);
            else
                options.extras.push_back({pass, file, fileText(file)});
        } else {
            fail("unknown option " + arg);
        }
    }
    return options;
}

// The six passes of one kind, allocated, in chain order.
using Chain = std::vector<std::unique_ptr<ofxFXObject>>;

Chain makeChain(const std::function<std::unique_ptr<ofxFXObject>(const std::string&)>& make) {
    Chain chain;
    for (const std::string& name : passNames()) {
        chain.push_back(make(name));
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

size_t indexOf(const std::string& pass) {
    return size_t(std::find(passNames().begin(), passNames().end(), pass) - passNames().begin());
}

std::function<void()> sweepsOf(Chain& chain, const PassValues& values) {
    return [&chain, &values] {
        for (int sweep = 0; sweep < sweeps; ++sweep)
            for (size_t i = 0; i < chain.size(); ++i) runOf(chain, i, values)();
    };
}
} // namespace

int main(int argc, char** argv) {
    const Options options = optionsFrom(argc, argv);
    ofSetupOpenGL(16, 16, OF_WINDOW);
    ofDisableArbTex();
    ofDisableBlendMode();

    // Values of the piece about 30 s in, where every ray hits the lattice.
    PassValues values;
    values.time = 30.f;
    values.tracks = {1900, 1500, 3000, 0, 0, 900, 2500, 1600, 1600};

    // The piece's programs, with those that --program names replaced.
    auto pieceWith = [&](const std::map<std::string, std::string>& programs) {
        return makeChain([&](const std::string& name) {
            std::unique_ptr<ofxFXObject> pass = makePass(name);
            if (programs.count(name)) pass->fragmentSource = programs.at(name);
            return pass;
        });
    };
    Chain piece = pieceWith(options.programs);
    Chain plain = makeChain(makeBaselinePass);
    // Each --also program as one more pass, fed as the piece's pass is.
    std::vector<std::unique_ptr<ofxFXObject>> extraPasses;
    for (const Extra& extra : options.extras) {
        extraPasses.push_back(makePass(extra.pass));
        extraPasses.back()->fragmentSource = extra.text;
        extraPasses.back()->allocate(renderWidth, renderHeight);
    }

    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < piece.size(); ++i) {
        jobs.push_back(runOf(piece, i, values));
        jobs.push_back(runOf(plain, i, values));
    }
    jobs.push_back(sweepsOf(piece, values));
    jobs.push_back(sweepsOf(plain, values));
    for (size_t e = 0; e < options.extras.size(); ++e)
        jobs.push_back(runOf(piece, indexOf(options.extras[e].pass), values, extraPasses[e].get()));

    const std::vector<double> ms = fastest(jobs, options.runs);
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("%dx%d RGBA32F, fastest of %d runs after %d, LP_NUM_THREADS=%s\n", renderWidth, renderHeight,
                options.runs, warmUpRuns, threads ? threads : "(default)");
    std::printf("%-22s %10s %10s %10s\n", "pass", "ms/run", "plain ms", "ratio");
    for (size_t i = 0; i < piece.size(); ++i) {
        const std::string& name = passNames()[i];
        std::printf("%-22s %10.2f %10.2f %10.3f%s\n", name.c_str(), ms[2 * i], ms[2 * i + 1], ms[2 * i] / ms[2 * i + 1],
                    options.programs.count(name) ? "  (--program)" : "");
    }
    const double chain = ms[2 * piece.size()], plainChain = ms[2 * piece.size() + 1];
    for (size_t e = 0; e < options.extras.size(); ++e) {
        const Extra& extra = options.extras[e];
        const size_t at = indexOf(extra.pass);
        const double t = ms[2 * piece.size() + 2 + e];
        std::printf("%-22s %10.2f %10.2f %10.3f  (%s)\n", extra.pass.c_str(), t, ms[2 * at + 1], t / ms[2 * at + 1],
                    extra.file.c_str());
    }
    std::printf("chain of %zu runs: %.2f ms; plain chain: %.2f ms; ratio %.3f\n", sweeps * piece.size(), chain,
                plainChain, chain / plainChain);
    return 0;
}
