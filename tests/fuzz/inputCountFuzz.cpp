// libFuzzer target: arbitrary program text through the rule by which a
// pass's program decides its number of input buffers, checked against the
// rule written out plainly here: "tex0", "tex1", ... found in a row as plain
// substrings, up to "tex9"; with none of them, "backbuffer" asks for one.
// The rule lives inside the pass framework's own source, included whole.
#include "../../src/fx/ofxFXObject.cpp"

#include "fuzzSupport.h"

namespace {
int32_t plainRule(const std::string& text) {
    int32_t count = 0;
    while (count < 10 && text.find("tex" + std::to_string(count)) != std::string::npos) ++count;
    if (count == 0 && text.find("backbuffer") != std::string::npos) return 1;
    return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int32_t count = countInputs(text);
    fuzzCheck(count >= 0 && count <= 10, "an input count outside 0 to 10");
    fuzzCheck(count == plainRule(text), "the input count differs from the rule");
    return 0;
}
