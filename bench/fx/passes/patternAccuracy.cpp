// How close the pattern field's program comes to its single-precision CPU
// reference: at each of several times, the largest difference of a channel
// and the share of pixels off by more than 1e-3 in some channel, for the
// piece's program and for the plain one (baselinePrograms.h), and for the
// program texts of files beside them.
//
//   fx_pattern_accuracy [--size WxH] [FILE...]
//
// The field's iteration magnifies rounding, so two correct programs differ
// in a few per cent of the pixels from about a second on; these figures
// tell whether a rewrite stays as close as what it replaces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "baselinePrograms.h"
#include "benchSupport.h"
#include "passReference.h"
#include "passRegistry.h"
#include "passRun.h"
#include "toolCommandLine.h"

namespace {
const float times[] = {0.f, 1.f, 7.5f, 30.f, 100.f, 250.f};
constexpr float offBy = 1e-3f;

const std::string tool = "fx_pattern_accuracy";

const char help[] = R"(Usage: fx_pattern_accuracy [--size WxH] [FILE...]

Renders the pattern field (ofxTuringPattern_A) with the piece's program, the
plain one and the fragment program text of each FILE, and compares each
with its single-precision CPU reference at several times: the largest
difference of a channel and the share of pixels off by more than 1e-3.
--size sets the picture's size (default 1280x720).

)" TOOL_EXIT_CODES_HELP;

const ToolOption accuracyOptions[] = {{"size", "WxH"}};

struct Program {
    std::string file, text;
};

struct Options {
    int width = 1280, height = 720;
    std::vector<Program> programs;
};

// The options, or the exit code to end with.
std::optional<int> optionsFrom(int argc, char** argv, Options& o) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, accuracyOptions, line)) return stop;
    const std::string size = line.value("size", "1280x720");
    char end = 0;
    if (std::sscanf(size.c_str(), "%dx%d%c", &o.width, &o.height, &end) != 2 || o.width <= 0 || o.height <= 0)
        return toolUsageError(tool, "--size needs WxH, not '" + size + "'");
    for (const std::string& file : line.operands) {
        Program program{file, ""};
        std::string fault;
        if (!readProgramText(file, program.text, fault)) return toolInputError(tool, fault);
        o.programs.push_back(program);
    }
    return std::nullopt;
}

// The reference picture, its rows shared among the cores.
Picture reference(int width, int height, float time) {
    Picture out(width, height);
    const int workers = int(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (int y = w; y < height; y += workers)
                for (int x = 0; x < width; ++x) out.set(x, y, patternFieldPixel(x, y, width, height, time));
        });
    for (std::thread& t : threads) t.join();
    return out;
}

struct Closeness {
    float largest = 0;
    double shareOff = 0;
};

Closeness closeness(const ofFloatImage& got, const Picture& want) {
    Closeness c;
    size_t off = 0;
    for (size_t p = 0; p < want.rgba.size(); p += 4) {
        float d = 0;
        for (size_t k = 0; k < 4; ++k) d = std::max(d, std::fabs(got.rgba[p + k] - want.rgba[p + k]));
        if (!(d <= c.largest)) c.largest = d; // a NaN counts as the largest
        off += !(d <= offBy);
    }
    c.shareOff = double(off) / double(want.rgba.size() / 4);
    return c;
}
} // namespace

int main(int argc, char** argv) {
    Options options;
    if (std::optional<int> stop = optionsFrom(argc, argv, options)) return *stop;
    openBenchContext();

    const std::string name = "ofxTuringPattern_A";
    std::vector<std::pair<std::string, std::unique_ptr<ofxFXObject>>> programs;
    programs.emplace_back("piece", makePass(name));
    programs.emplace_back("plain", makeBaselinePass(name));
    for (const Program& program : options.programs) {
        programs.emplace_back(program.file, makePass(name));
        programs.back().second->fragmentSource = program.text;
    }
    for (auto& [label, pass] : programs) pass->allocate(options.width, options.height);

    std::printf("%dx%d; per program: largest difference, share of pixels off by more than %g\n", options.width,
                options.height, offBy);
    std::printf("%8s", "time");
    for (auto& [label, pass] : programs) std::printf("  %28s", label.c_str());
    std::printf("\n");
    for (float time : times) {
        const Picture want = reference(options.width, options.height, time);
        std::printf("%8g", time);
        for (auto& [label, pass] : programs) {
            PassValues values;
            values.time = time;
            const Closeness c = closeness(readImage(runPassOnce(*pass, {}, values)), want);
            std::printf("  %14.3g %12.4f%%", c.largest, 100.0 * c.shareOff);
        }
        std::printf("\n");
    }
    return 0;
}
