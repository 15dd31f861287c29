#include "ofShaderTranslate.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {
// Declared before the program's first line; "#line 1" gives the program's
// lines back their own numbers in the browser's messages.
constexpr std::string_view header = "#version 300 es\n"
                                    "precision highp float;\n"
                                    "precision highp int;\n"
                                    "precision highp sampler2D;\n"
                                    "in vec4 ofWebTexCoord0;\n"
                                    "in vec4 ofWebColor;\n"
                                    "out vec4 ofWebFragColor;\n"
                                    "#line 1\n";

// Built-in names of the desktop's fragment stage that GLSL ES 3.00 has as
// they are.
constexpr std::array<std::string_view, 4> keptBuiltIns = {"gl_FragCoord", "gl_FrontFacing", "gl_PointCoord",
                                                          "gl_FragDepth"};

// Words that GLSL ES 3.00 takes for itself and a GLSL 1.20 program may use
// as its own names; "texture" above all, which the translation calls.
constexpr std::array<std::string_view, 21> takenByES3 = {
    "texture", "sample", "layout", "flat",     "smooth",  "precision",  "lowp",
    "mediump", "highp",  "switch", "case",     "default", "uint",       "uvec2",
    "uvec3",   "uvec4",  "patch",  "resource", "filter",  "isampler2D", "usampler2D"};

// The desktop's texture functions and samplers that WebGL 2 has no match
// for.
constexpr std::array<std::string_view, 12> noMatch = {
    "sampler1D", "sampler2DRect", "sampler1DShadow",   "sampler2DRectShadow",
    "texture1D", "texture2DRect", "texture2DRectProj", "texture1DProj",
    "shadow1D",  "shadow2D",      "shadow2DProj",      "texture2DLod"};

template <size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool identifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Translator {
public:
    explicit Translator(std::string_view text) : in(text) {}

    ofTranslation run() {
        while (pos < in.size() && fault.empty()) step();
        if (!fault.empty()) return {{}, fault};
        return {std::string(header) + out, {}};
    }

private:
    void step() {
        const char c = in[pos];
        if (c == '/' && next(1) == '/') return copyUntil("\n", false);
        if (c == '/' && next(1) == '*') return copyUntil("*/", true);
        if (c == '#' && atLineStart()) return directive();
        if (identifierStart(c)) return word();
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(next(1)))))
            return number();
        if (c == '\n') ++line;
        out += c;
        ++pos;
    }

    char next(size_t ahead) const { return pos + ahead < in.size() ? in[pos + ahead] : '\0'; }

    bool atLineStart() const {
        for (size_t i = out.size(); i > 0; --i) {
            const char p = out[i - 1];
            if (p == '\n') return true;
            if (p != ' ' && p != '\t') return false;
        }
        return true;
    }

    // A comment, copied as it is (its line breaks counted).
    void copyUntil(std::string_view end, bool includeEnd) {
        size_t stop = in.find(end, pos + 2);
        if (stop == std::string_view::npos)
            stop = in.size();
        else if (includeEnd)
            stop += end.size();
        const std::string_view comment = in.substr(pos, stop - pos);
        line += int(std::count(comment.begin(), comment.end(), '\n'));
        out += comment;
        pos = stop;
    }

    void directive() {
        size_t end = in.find('\n', pos);
        if (end == std::string_view::npos) end = in.size();
        const std::string_view text = in.substr(pos, end - pos);
        std::string words;
        for (char c : text.substr(1)) words += c == '\t' ? ' ' : c;
        words.erase(0, words.find_first_not_of(' '));
        if (words.rfind("version", 0) == 0) {
            std::string number = words.substr(7);
            number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
            if (number != "110" && number != "120")
                return refuse("#version " + number + " is not translated; the web side takes 110 and 120");
            if (sawCode) return refuse("#version must come before everything else");
            // The line stays, empty, so that the lines after it keep their numbers.
        } else if (words.rfind("extension", 0) == 0) {
            return refuse("#extension is not translated: WebGL 2 has other extensions");
        } else if (words.rfind("define", 0) == 0) {
            return define(text.find("define") + 6, end);
        } else {
            out += text;
        }
        pos = end;
    }

    // A macro's name and body are code wherever the macro is used: their
    // words are translated, or refused, as anywhere else in the program.
    // The directive itself is not code, so a #version after it stays as
    // it was: the compiler's to judge.
    void define(size_t bodyAt, size_t end) {
        out += in.substr(pos, bodyAt);
        pos += bodyAt;
        const bool codeBefore = sawCode;
        while (pos < end && fault.empty()) step();
        sawCode = codeBefore;
    }

    void number() {
        while (pos < in.size()) {
            const char c = in[pos];
            const bool exponentSign = (c == '+' || c == '-') && pos > 0 && (in[pos - 1] == 'e' || in[pos - 1] == 'E');
            if (!identifierChar(c) && c != '.' && !exponentSign) break;
            out += c;
            ++pos;
        }
        sawCode = true;
    }

    void word() {
        size_t end = pos;
        while (end < in.size() && identifierChar(in[end])) ++end;
        const std::string_view name = in.substr(pos, end - pos);
        pos = end;
        sawCode = true;
        if (name == "texture2D") return emit("texture");
        if (name == "gl_FragColor") return emit("ofWebFragColor");
        if (name == "gl_Color") return emit("ofWebColor");
        if (name == "varying") return emit("in");
        if (name == "gl_TexCoord") return texCoord();
        if (name == "gl_FragData") return refuse("gl_FragData is not translated: the web side draws into one buffer");
        if (name == "attribute") return refuse("attribute is not a word of a fragment program");
        if (among(noMatch, name)) return refuse(std::string(name) + " has no match in WebGL 2");
        if (among(takenByES3, name)) return refuse("the name " + std::string(name) + " is taken by GLSL ES 3.00");
        if (name.rfind("ofWeb", 0) == 0) return refuse("the name " + std::string(name) + " is the translation's own");
        if (name.rfind("gl_", 0) == 0 && !among(keptBuiltIns, name))
            return refuse(std::string(name) + " is not given by the web side's vertex stage");
        emit(name);
    }

    // gl_TexCoord[0] and nothing else: the fixed vertex stage gives one set.
    void texCoord() {
        size_t p = pos;
        auto skipSpaces = [&] {
            while (p < in.size() && (in[p] == ' ' || in[p] == '\t')) ++p;
        };
        skipSpaces();
        bool zero = p < in.size() && in[p] == '[';
        if (zero) {
            ++p;
            skipSpaces();
            zero = p < in.size() && in[p] == '0';
            ++p;
            skipSpaces();
            zero = zero && p < in.size() && in[p] == ']';
        }
        if (!zero) return refuse("gl_TexCoord is translated with the index 0 only, written as [0]");
        pos = p + 1;
        emit("ofWebTexCoord0");
    }

    void emit(std::string_view text) { out += text; }

    void refuse(const std::string& why) {
        if (fault.empty()) fault = "line " + std::to_string(line) + ": " + why;
    }

    std::string_view in;
    size_t pos = 0;
    int line = 1;
    bool sawCode = false;
    std::string out;
    std::string fault;
};
} // namespace

ofTranslation ofTranslateFragmentProgram(std::string_view source) { return Translator(source).run(); }

// The names in these texts are the constants of ofShaderTranslate.h; the
// tests link the two and find each of them.
std::string_view ofWebFixedVertexProgram() {
    return "#version 300 es\n"
           "in vec4 ofWebVertex;\n"
           "in vec4 ofWebTexCoord;\n"
           "uniform mat4 ofWebModelViewProjection;\n"
           "uniform vec4 ofWebCurrentColor;\n"
           "out vec4 ofWebTexCoord0;\n"
           "out vec4 ofWebColor;\n"
           "void main() {\n"
           "    ofWebTexCoord0 = ofWebTexCoord;\n"
           "    ofWebColor = ofWebCurrentColor;\n"
           "    gl_Position = ofWebModelViewProjection * ofWebVertex;\n"
           "}\n";
}

std::string_view ofWebFixedFragmentProgram() {
    return "#version 300 es\n"
           "precision highp float;\n"
           "precision highp sampler2D;\n"
           "in vec4 ofWebTexCoord0;\n"
           "in vec4 ofWebColor;\n"
           "uniform sampler2D ofWebTexture;\n"
           "uniform bool ofWebTexturing;\n"
           "out vec4 ofWebFragColor;\n"
           "void main() {\n"
           "    vec4 c = ofWebColor;\n"
           "    if (ofWebTexturing) c *= texture(ofWebTexture, ofWebTexCoord0.st);\n"
           "    ofWebFragColor = c;\n"
           "}\n";
}
