// fx_framework_bench: the per-frame cost of a pass in the split form.
//
//   tests/xsession.sh build/bench/fx/framework/fx_framework_bench [--cycles N]
//
// Runs N beginProgram / uniforms ("time", "resolution", "mouse", a texture)
// / endProgram cycles on a 1x1 pass, and the same GL calls issued directly,
// and prints time per cycle with the ratio of the two. It also counts what
// the cycles after the first one create: GL objects and heap allocations
// (bench/support/resourceCounting.h), put down to the GL driver or to the
// pass by call stack. A second, timed run counts without looking at stacks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ofAppRunner.h"
#include "ofGL.h"
#include "ofGraphics.h"
#include "ofxFXObject.h"
#include "resourceCounting.h"
#include "toolCommandLine.h"

namespace {
// The shader uses every uniform it declares. A GLSL compiler may drop an unused one, whose
// location is then -1, and setting it would do no work worth timing.
const char* const fragment = R"(
uniform sampler2D tex0;
uniform float time;
uniform vec2 resolution;
uniform vec2 mouse;
void main() {
    gl_FragColor = texture2D(tex0, gl_FragCoord.xy / resolution) + vec4(time, mouse, 1.0);
}
)";

class BenchPass : public ofxFXObject {
public:
    BenchPass() {
        internalFormat = GL_RGBA32F;
        fragmentSource = fragment;
    }
};

// One pass frame as a caller would write it. The uniforms are set between beginProgram and
// endProgram, and the input is only read, so cycles differ in nothing but time.
void passCycle(BenchPass& pass, const ofTexture& input, float time) {
    pass.beginProgram();
    pass.program.setUniform1f("time", time);
    pass.program.setUniform2f("resolution", float(pass.width), float(pass.height));
    pass.program.setUniform2f("mouse", 0.5f, 0.5f);
    pass.setTextureUniform("tex0", input, 0);
    pass.endProgram();
}

// The same GL work without the framework: locations looked up beforehand,
// the render target and its matrices set by hand.
struct RawCycle {
    // Filled in by main after construction; until then the zeros name the window's own
    // framebuffer.
    GLuint framebuffers[2];
    GLuint program;
    GLint time, resolution, mouse, tex0;
    GLuint texture;
    // Index of the target to draw into, flipped at the end of each cycle: 1, 0, 1 and so on.
    int next = 1;

    void operator()(float t) {
        GLint previous = 0;
        // The caller's framebuffer is looked up so that it can be bound again at the end.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[next]);
        glViewport(0, 0, 1, 1);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // With this projection the unit quad below covers the whole 1x1 viewport, so each cycle
        // shades one pixel.
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glUseProgram(program);
        glUniform1f(time, t);
        glUniform2f(resolution, 1, 1);
        glUniform2f(mouse, 0.5f, 0.5f);
        glBindTexture(GL_TEXTURE_2D, texture);
        // A sampler takes a texture unit, not a texture id: 0 is the unit that the bind above must
        // have gone to.
        glUniform1i(tex0, 0);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex3f(0, 0, 0);
        glTexCoord2f(1, 0), glVertex3f(1, 0, 0);
        glTexCoord2f(1, 1), glVertex3f(1, 1, 0);
        glTexCoord2f(0, 1), glVertex3f(0, 1, 0);
        glEnd();
        glUseProgram(0);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glBindFramebuffer(GL_FRAMEBUFFER, previous);
        next ^= 1;
    }
};

// CPU time of the calling thread alone: time spent blocked, or worked by other threads, is left
// out.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 0, cpu = 0; // seconds per cycle
};

// Cycle&& binds to the caller's own object, so a RawCycle keeps its alternation going between
// calls. cycles must be at least 1, as both times are divided by it.
template <class Cycle>
Timing timeCycles(int cycles, Cycle&& cycle) {
    // Work queued earlier is finished before the clocks start; the glFinish after the loop brings
    // the cycles' own queued work inside the measured time.
    glFinish();
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    for (int i = 0; i < cycles; ++i) cycle(float(i));
    glFinish();
    const double cpu = threadSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return {wall / cycles, cpu / cycles};
}

const std::string tool = "fx_framework_bench";

const char help[] = R"(Usage: fx_framework_bench [--cycles N]

Times N (default 1000) beginProgram/uniforms/endProgram cycles on a 1x1
pass against the same GL calls made directly, and counts the GL objects
and heap allocations that the cycles after the first create. Needs a
display (run it under tests/xsession.sh).

Environment: LP_NUM_THREADS sets the software renderer's threads.

)" TOOL_EXIT_CODES_HELP;

const ToolOption benchOptions[] = {{"cycles", "N"}};
} // namespace

int main(int argc, char** argv) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, benchOptions, line)) return *stop;
    if (!line.operands.empty()) return toolUsageError(tool, "unexpected argument '" + line.operands[0] + "'");
    int cycles = 1000;
    if (line.has("cycles") && (!parseToolNumber(line.value("cycles"), cycles) || cycles <= 0 || cycles > 100000000))
        return toolUsageError(tool,
                              "--cycles takes a whole number from 1 to 100000000, not '" + line.value("cycles") + "'");

    ofSetupOpenGL(64, 64, OF_WINDOW);
    ofDisableArbTex();
    ofDisableBlendMode();

    BenchPass pass;
    pass.allocate(1, 1);
    ofFbo input;
    input.allocate(1, 1, GL_RGBA32F);
    wrapGLCreators();

    // The first cycle fills the program's uniform-location cache.
    passCycle(pass, input.getTexture(), 0);
    glFinish();

    const auto passCycles = [&](float t) { passCycle(pass, input.getTexture(), t); };
    startCounting(true);
    for (int i = 1; i < cycles; ++i) passCycles(float(i));
    glFinish();
    const ResourceCount counted = stopCounting();

    startCounting(false);
    const Timing framework = timeCycles(cycles, passCycles);
    const ResourceCount timed = stopCounting();

    const GLuint program = pass.program.getProgram();
    RawCycle raw{{0, 0},
                 program,
                 glGetUniformLocation(program, "time"),
                 glGetUniformLocation(program, "resolution"),
                 glGetUniformLocation(program, "mouse"),
                 glGetUniformLocation(program, "tex0"),
                 input.getTexture().getTextureId()};
    // The raw cycle renders into framebuffers of its own, built like the pass's.
    ofFbo rawTargets[2];
    for (int b = 0; b < 2; ++b) {
        rawTargets[b].allocate(1, 1, GL_RGBA32F);
        rawTargets[b].begin();
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, reinterpret_cast<GLint*>(&raw.framebuffers[b]));
        rawTargets[b].end();
    }
    raw(0);
    const Timing direct = timeCycles(cycles, raw);

    std::printf("%d cycles on a 1x1 pass\n\n", cycles);
    std::printf("%-28s %14s %14s %8s\n", "", "wall us/cycle", "cpu us/cycle", "ratio");
    std::printf("%-28s %14.3f %14.3f %8.2f\n", "same GL calls, direct", direct.wall * 1e6, direct.cpu * 1e6, 1.0);
    std::printf("%-28s %14.3f %14.3f %8.2f\n", "pass: begin/uniforms/end", framework.wall * 1e6, framework.cpu * 1e6,
                framework.cpu / direct.cpu);
    std::printf("\n(ratio: main-thread cpu time of the pass over that of the direct calls)\n\n");
    std::printf("after the first cycle, in the %d cycles that follow it:\n", cycles - 1);
    const long ours = counted.heapAllocations - counted.driverAllocations;
    std::printf("  GL objects created:                       %ld (goal 0)\n", counted.glObjects);
    std::printf("  heap allocations by the pass and toolkit: %ld (goal 0)\n", ours);
    std::printf("  heap allocations inside the GL driver:    %ld (its lazy shader compiles)\n",
                counted.driverAllocations);
    std::printf("in the timed cycles: %ld GL objects, %ld heap allocations\n", timed.glObjects, timed.heapAllocations);
    return counted.glObjects == 0 && ours == 0 ? 0 : 1;
}
