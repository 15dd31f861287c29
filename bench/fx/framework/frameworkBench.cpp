// fx_framework_bench: the per-frame cost of a pass in the split form.
//
//   tests/xsession.sh build/bench/fx/framework/fx_framework_bench [--cycles N]
//
// Runs N beginProgram / uniforms ("time", "resolution", "mouse", a texture)
// / endProgram cycles on a 1x1 pass, and the same GL calls issued directly,
// and prints time per cycle with the ratio of the two. It also counts what
// the cycles after the first one create: GL objects, through counting
// wrappers around every GL entry point that creates a name, and heap
// allocations, through a replaced global operator new, counted on the
// calling thread only. A software driver compiles state variants lazily
// with a C++ JIT, whose allocations land in the same operator new: each
// allocation of the counted run is put down to the driver when a GL
// library stands on its call stack, and to the pass otherwise. A second,
// timed run counts without looking at stacks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <string>
#include <utility>

#include "ofAppRunner.h"
#include "ofGL.h"
#include "ofGraphics.h"
#include "ofxFXObject.h"

namespace {
thread_local bool countingThread = false;
bool attributing = false;
long heapAllocations = 0;
long driverAllocations = 0;

bool isDriverLibrary(const char* path) {
    for (const char* part : {"_dri.so", "libLLVM", "libgallium", "libGLX", "libGL.so", "libglapi", "libEGL"})
        if (std::strstr(path, part)) return true;
    return false;
}

void countAllocation() {
    if (!countingThread) return;
    ++heapAllocations;
    if (!attributing) return;
    // backtrace() and dladdr() use malloc, not operator new; the flag keeps
    // any that did from counting twice.
    countingThread = false;
    void* frames[64];
    const int depth = backtrace(frames, 64);
    for (int i = 0; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname && isDriverLibrary(info.dli_fname)) {
            ++driverAllocations;
            break;
        }
    }
    countingThread = true;
}

void* countedAllocation(std::size_t size) {
    countAllocation();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* countedAlignedAllocation(std::size_t size, std::align_val_t align) {
    countAllocation();
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    countAllocation();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    countAllocation();
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align) { return countedAlignedAllocation(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return countedAlignedAllocation(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {
// Every creating entry point, wrapped once it has been resolved: epoxy
// resolves a pointer on its first call and then keeps the real function.
long glObjectsCreated = 0;
decltype(epoxy_glGenTextures) realGenTextures;
decltype(epoxy_glGenFramebuffers) realGenFramebuffers;
decltype(epoxy_glGenRenderbuffers) realGenRenderbuffers;
decltype(epoxy_glGenBuffers) realGenBuffers;
decltype(epoxy_glGenLists) realGenLists;
decltype(epoxy_glCreateProgram) realCreateProgram;
decltype(epoxy_glCreateShader) realCreateShader;

void countingGenTextures(GLsizei n, GLuint* names) { glObjectsCreated += n, realGenTextures(n, names); }
void countingGenFramebuffers(GLsizei n, GLuint* names) { glObjectsCreated += n, realGenFramebuffers(n, names); }
void countingGenRenderbuffers(GLsizei n, GLuint* names) { glObjectsCreated += n, realGenRenderbuffers(n, names); }
void countingGenBuffers(GLsizei n, GLuint* names) { glObjectsCreated += n, realGenBuffers(n, names); }
GLuint countingGenLists(GLsizei n) { return glObjectsCreated += n, realGenLists(n); }
GLuint countingCreateProgram() { return ++glObjectsCreated, realCreateProgram(); }
GLuint countingCreateShader(GLenum type) { return ++glObjectsCreated, realCreateShader(type); }

void wrapGLCreators() {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glDeleteBuffers(1, &name);
    glGenRenderbuffers(1, &name);
    glDeleteRenderbuffers(1, &name);
    glDeleteLists(glGenLists(1), 1);
    glDeleteShader(glCreateShader(GL_VERTEX_SHADER));
    glGenTextures(1, &name);
    glDeleteTextures(1, &name);
    glGenFramebuffers(1, &name);
    glDeleteFramebuffers(1, &name);
    glDeleteProgram(glCreateProgram());
    realGenTextures = std::exchange(epoxy_glGenTextures, countingGenTextures);
    realGenFramebuffers = std::exchange(epoxy_glGenFramebuffers, countingGenFramebuffers);
    realGenRenderbuffers = std::exchange(epoxy_glGenRenderbuffers, countingGenRenderbuffers);
    realGenBuffers = std::exchange(epoxy_glGenBuffers, countingGenBuffers);
    realGenLists = std::exchange(epoxy_glGenLists, countingGenLists);
    realCreateProgram = std::exchange(epoxy_glCreateProgram, countingCreateProgram);
    realCreateShader = std::exchange(epoxy_glCreateShader, countingCreateShader);
}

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
    GLuint framebuffers[2];
    GLuint program;
    GLint time, resolution, mouse, tex0;
    GLuint texture;
    int next = 1;

    void operator()(float t) {
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[next]);
        glViewport(0, 0, 1, 1);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glUseProgram(program);
        glUniform1f(time, t);
        glUniform2f(resolution, 1, 1);
        glUniform2f(mouse, 0.5f, 0.5f);
        glBindTexture(GL_TEXTURE_2D, texture);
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

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 0, cpu = 0; // seconds per cycle
};

template <class Cycle>
Timing timeCycles(int cycles, Cycle&& cycle) {
    glFinish();
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    for (int i = 0; i < cycles; ++i) cycle(float(i));
    glFinish();
    const double cpu = threadSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return {wall / cycles, cpu / cycles};
}

void usage(FILE* out) {
    std::fputs("usage: fx_framework_bench [--cycles N]\n"
               "  Times N (default 1000) beginProgram/uniforms/endProgram cycles on a 1x1 pass against\n"
               "  the same GL calls made directly, and counts the GL objects and heap allocations that\n"
               "  the cycles after the first create. Needs a display (run it under tests/xsession.sh).\n",
               out);
}
} // namespace

int main(int argc, char** argv) {
    int cycles = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--cycles" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end == '\0' && n > 0 && n <= 100000000) {
                cycles = int(n);
                continue;
            }
            std::fprintf(stderr, "fx_framework_bench: --cycles takes a whole number from 1 to 100000000, not \"%s\"\n",
                         argv[i]);
            return 2;
        }
        std::fprintf(stderr, "fx_framework_bench: unknown argument \"%s\"\n", arg.c_str());
        usage(stderr);
        return 2;
    }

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
    void* warmUp[4];
    backtrace(warmUp, 4); // loads its unwinder now, not while counting

    const auto passCycles = [&](float t) { passCycle(pass, input.getTexture(), t); };
    const long objectsBefore = glObjectsCreated;
    attributing = true;
    countingThread = true;
    for (int i = 1; i < cycles; ++i) passCycles(float(i));
    glFinish();
    countingThread = false;
    attributing = false;
    const long counted = heapAllocations;
    const long objects = glObjectsCreated - objectsBefore;

    countingThread = true;
    const Timing framework = timeCycles(cycles, passCycles);
    countingThread = false;
    const long timedAllocations = heapAllocations - counted;
    const long timedObjects = glObjectsCreated - objectsBefore - objects;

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
    std::printf("  GL objects created:                       %ld (goal 0)\n", objects);
    std::printf("  heap allocations by the pass and toolkit: %ld (goal 0)\n", counted - driverAllocations);
    std::printf("  heap allocations inside the GL driver:    %ld (its lazy shader compiles)\n", driverAllocations);
    std::printf("in the timed cycles: %ld GL objects, %ld heap allocations\n", timedObjects, timedAllocations);
    return objects == 0 && counted == driverAllocations ? 0 : 1;
}
