// How close the pattern field's program comes to its single-precision CPU
// reference: at each of several times, the largest difference of a channel
// and the share of pixels off by more than 1e-3 in some channel, for the
// piece's program and for the plain one (baselinePrograms.h), or for the
// program text of a file beside them.
//
//   fx_pattern_accuracy [--size WxH] [--program FILE]
//
// The field's iteration magnifies rounding, so two correct programs differ
// in a few per cent of the pixels from about a second on; these figures
// tell whether a rewrite stays as close as what it replaces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baselinePrograms.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "passReference.h"
#include "passRegistry.h"
#include "passRun.h"

namespace {
const float times[] = {0.f, 1.f, 7.5f, 30.f, 100.f, 250.f};
constexpr float offBy = 1e-3f;

const char* const usage = "usage: fx_pattern_accuracy [--size WxH] [--program FILE]\n"
                          "Compares the pattern field's program (and the plain one, or the program text of FILE)\n"
                          "with its CPU reference at several times; default size 1280x720.\n";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "fx_pattern_accuracy: %s\n%s", message.c_str(), usage);
    std::exit(2);
}

struct Options {
    int width = 1280, height = 720;
    std::string programFile;
};

Options optionsFrom(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) fail("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--size") {
            if (std::sscanf(value.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0)
                fail("--size needs WxH, not " + value);
        } else if (arg == "--program") {
            o.programFile = value;
        } else {
            fail("unknown option " + arg);
        }
    }
    return o;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
    const Options options = optionsFrom(argc, argv);
    ofSetupOpenGL(16, 16, OF_WINDOW);
    ofDisableArbTex();
    ofDisableBlendMode();

    const std::string name = "ofxTuringPattern_A";
    std::vector<std::pair<std::string, std::unique_ptr<ofxFXObject>>> programs;
    programs.emplace_back("piece", makePass(name));
    programs.emplace_back("plain", makeBaselinePass(name));
    if (!options.programFile.empty()) {
        programs.emplace_back(options.programFile, makePass(name));
        programs.back().second->fragmentSource = fileText(options.programFile);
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
