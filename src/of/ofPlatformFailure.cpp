#include "ofPlatformFailure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

namespace {
// The JavaScript is not C++:
// clang-format off
EM_JS(void, ofWebShowFault, (const char* text), {
    if (Module.pieceFault) Module.pieceFault(UTF8ToString(text));
});
// clang-format on
} // namespace
#endif

void ofPlatformFailure(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
#if defined(__EMSCRIPTEN__)
    ofWebShowFault(what.c_str());
    // Ends the page's program even from inside the browser's frame loop.
    emscripten_force_exit(1);
#endif
    std::exit(1);
}
