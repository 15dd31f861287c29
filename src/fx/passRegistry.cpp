/*
 * Builds passes from their class names. One table pairs each name with a function that constructs
 * the class, and both the name list and the lookup read it, so an entry added there shows up in
 * both, at the same place in the order.
 */
#include "passRegistry.h"

#include "ofxFrontSide.h"
#include "ofxTuringPattern.h"
#include "ofxTuringPattern_A.h"
#include "ofxTuringPattern_B.h"
#include "ofxTuringPattern_C.h"
#include "ofxTuringPattern_D.h"

namespace {
struct Entry {
    std::string name;
    std::unique_ptr<ofxFXObject> (*make)();
};

// Each instantiation has the same signature, whatever the class, so its address fits the plain
// function pointer in Entry.
template <class Pass>
std::unique_ptr<ofxFXObject> construct() {
    return std::make_unique<Pass>();
}

const std::vector<Entry>& entries() {
    static const std::vector<Entry> all = {
        {"ofxTuringPattern_A", construct<ofxTuringPattern_A>}, {"ofxTuringPattern_B", construct<ofxTuringPattern_B>},
        {"ofxTuringPattern_C", construct<ofxTuringPattern_C>}, {"ofxTuringPattern_D", construct<ofxTuringPattern_D>},
        {"ofxTuringPattern", construct<ofxTuringPattern>},     {"ofxFrontSide", construct<ofxFrontSide>},
    };
    return all;
}
} // namespace

const std::vector<std::string>& passNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const Entry& entry : entries()) list.push_back(entry.name);
        return list;
    }();
    return names;
}

std::unique_ptr<ofxFXObject> makePass(std::string_view name) {
    // Names must match exactly, case included; each match builds a new object that the caller
    // owns.
    for (const Entry& entry : entries())
        if (entry.name == name) return entry.make();
    return nullptr;
}

bool readsTracks(const ofxFXObject& pass) { return dynamic_cast<const ofxFrontSide*>(&pass) != nullptr; }
