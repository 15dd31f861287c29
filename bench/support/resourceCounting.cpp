/*
 * Measures what a stretch of work creates by standing in for the global operator new and delete
 * and by putting counting wrappers into epoxy's function pointers. The replaced operators go
 * through countAllocation, which adds to the totals only while the calling thread's flag is up
 * and, if asked, walks the call stack for a GL library. startCounting clears the totals and raises
 * the flag; stopCounting lowers it and returns them. wrapGLCreators has to run before that, or GL
 * objects go uncounted.
 */
#include "resourceCounting.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <utility>

#include "ofGL.h"

namespace {
// Thread local, so allocations on other threads return early and do not race on the plain counters
// below.
thread_local bool countingThread = false;
bool attributing = false;
long heapAllocations = 0;
long driverAllocations = 0;

// Matches by substring, so a versioned name such as libGL.so.1 is found, while libGLU.so is not
// taken for the driver.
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
            // One allocation counts once, however many driver frames are on its stack, so
            // driverAllocations cannot exceed heapAllocations.
            break;
        }
    }
    countingThread = true;
}

void* countedAllocation(std::size_t size) {
    countAllocation();
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* countedAlignedAllocation(std::size_t size, std::align_val_t align) {
    countAllocation();
    const std::size_t a = static_cast<std::size_t>(align);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 100 bytes
    // aligned to 64 become 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
// The nothrow forms count as well, but hand a failed malloc's null to the caller instead of
// throwing.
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
// Each form of delete ends in free, which takes blocks from both malloc and aligned_alloc. They
// have to be replaced together with operator new so that the pairs match.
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

// Adds n, so one call for four textures counts four. The wrappers ignore the thread flag and count
// between stretches too; startCounting clears that.
void countingGenTextures(GLsizei n, GLuint* names) { glObjectsCreated += n, realGenTextures(n, names); }
void countingGenFramebuffers(GLsizei n, GLuint* names) { glObjectsCreated += n, realGenFramebuffers(n, names); }
void countingGenRenderbuffers(GLsizei n, GLuint* names) { glObjectsCreated += n, realGenRenderbuffers(n, names); }
void countingGenBuffers(GLsizei n, GLuint* names) { glObjectsCreated += n, realGenBuffers(n, names); }
GLuint countingGenLists(GLsizei n) { return glObjectsCreated += n, realGenLists(n); }
GLuint countingCreateProgram() { return ++glObjectsCreated, realCreateProgram(); }
GLuint countingCreateShader(GLenum type) { return ++glObjectsCreated, realCreateShader(type); }

} // namespace

// Each creator is called once so that epoxy's pointer holds the real function before it is saved.
// Saving the resolver instead would let its first call overwrite the pointer and drop the wrapper.
// Run this once only: a second run would save the wrappers as the real functions, and they would
// call themselves without end.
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

void startCounting(bool attribute) {
    static bool unwinderLoaded = false;
    if (!unwinderLoaded) {
        void* warmUp[4];
        backtrace(warmUp, 4); // loads its unwinder now, not while counting
        unwinderLoaded = true;
    }
    heapAllocations = 0;
    driverAllocations = 0;
    glObjectsCreated = 0;
    attributing = attribute;
    // Raised last, after the warm-up and the clearing, so that none of the preparation is counted.
    countingThread = true;
}

ResourceCount stopCounting() {
    countingThread = false;
    attributing = false;
    return {heapAllocations, driverAllocations, glObjectsCreated};
}
