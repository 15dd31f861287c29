// Milliseconds per run of each pass at 1280 by 720 into RGBA32F, beside a
// pass-through program of the same size measured in the same process, and
// the whole chain of twelve runs (two sweeps) against twelve pass-through
// runs. Medians of repeated runs after warm-up; glFinish brackets each
// measurement, so the renderer's queue is timed too.
//
//   fx_passes_bench [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

class PassThrough : public ofxFXObject {
public:
    PassThrough() {
        internalFormat = GL_RGBA32F;
        fragmentSource = "uniform sampler2D tex0;\nuniform vec2 resolution;\n"
                         "void main() { gl_FragColor = texture2D(tex0, gl_FragCoord.xy / resolution); }\n";
    }
};

double millisecondsOf(const std::function<void()>& work) {
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    work();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Medians of each job, the jobs measured in turn within every repetition so
// that drift of the machine reaches all of them alike.
std::vector<double> medians(const std::vector<std::function<void()>>& jobs, int runs) {
    std::vector<std::vector<double>> times(jobs.size());
    for (int run = 0; run < warmUpRuns + runs; ++run)
        for (size_t j = 0; j < jobs.size(); ++j) {
            const double ms = millisecondsOf(jobs[j]);
            if (run >= warmUpRuns) times[j].push_back(ms);
        }
    std::vector<double> result;
    for (const auto& t : times) result.push_back(median(t));
    return result;
}

const char* const usage = "usage: fx_passes_bench [--runs N]\n"
                          "Times each pass of the piece at 1280x720 against a pass-through program, N runs\n"
                          "after warm-up (default 15); LP_NUM_THREADS sets the software renderer's threads.\n";

int runsFrom(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        std::exit(0);
    }
    if (argc == 3 && std::string(argv[1]) == "--runs" && std::atoi(argv[2]) > 0) return std::atoi(argv[2]);
    if (argc != 1) {
        std::fputs(usage, stderr);
        std::exit(2);
    }
    return 15;
}
} // namespace

int main(int argc, char** argv) {
    const int runs = runsFrom(argc, argv);
    ofSetupOpenGL(16, 16, OF_WINDOW);
    ofDisableArbTex();
    ofDisableBlendMode();

    // Values of the piece about 30 s in, where every ray hits the lattice.
    PassValues values;
    values.time = 30.f;
    values.tracks = {1900, 1500, 3000, 0, 0, 900, 2500, 1600, 1600};

    std::vector<std::unique_ptr<ofxFXObject>> passes;
    for (const std::string& name : passNames()) {
        passes.push_back(makePass(name));
        passes.back()->allocate(renderWidth, renderHeight);
    }
    PassThrough passThrough;
    passThrough.allocate(renderWidth, renderHeight);
    // Each pass reads the output of the one before it, as in the chain; the
    // first reads the pattern field's, and the overlay that too as "tex1".
    ofxFXObject& patternField = *passes.front();
    auto runOf = [&](size_t i) {
        ofxFXObject& pass = *passes[i];
        const ofTexture& before = passes[i == 0 ? 0 : i - 1]->getTexture();
        return [&pass, &before, &patternField, &values] {
            runPassOnce(pass, {&before, &patternField.getTexture()}, values);
        };
    };
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < passes.size(); ++i) jobs.push_back(runOf(i));
    jobs.push_back([&] { runPassOnce(passThrough, {&patternField.getTexture()}, values); });
    jobs.push_back([&] {
        for (int sweep = 0; sweep < sweeps; ++sweep)
            for (size_t i = 0; i < passes.size(); ++i) runOf(i)();
    });
    const size_t chainRuns = sweeps * passes.size();
    jobs.push_back([&] {
        for (size_t r = 0; r < chainRuns; ++r) runPassOnce(passThrough, {&patternField.getTexture()}, values);
    });

    const std::vector<double> ms = medians(jobs, runs);
    const double through = ms[passes.size()];
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("%dx%d RGBA32F, median of %d runs after %d, LP_NUM_THREADS=%s\n", renderWidth, renderHeight, runs,
                warmUpRuns, threads ? threads : "(default)");
    std::printf("%-22s %10s %10s\n", "pass", "ms/run", "ratio");
    for (size_t i = 0; i < passes.size(); ++i)
        std::printf("%-22s %10.2f %10.2f\n", passNames()[i].c_str(), ms[i], ms[i] / through);
    std::printf("%-22s %10.2f %10.2f\n", "pass-through", through, 1.0);
    const double chain = ms[passes.size() + 1];
    const double chainThrough = ms[passes.size() + 2];
    std::printf("chain of %zu runs: %.2f ms; %zu pass-through runs: %.2f ms; ratio %.2f\n", chainRuns, chain, chainRuns,
                chainThrough, chain / chainThrough);
    return 0;
}
