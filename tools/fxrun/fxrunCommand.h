// fxrunCommand: the fxrun tool, which runs one of the piece's passes once on
// pictures given in files and writes what it renders.
//
//   int main(int argc, char** argv) { return fxrunMain(argc, argv); }
//
// Exit codes: 0 done; 2 a fault in the command line or an input file (one
// line on stderr names it); 1 no picture could be made or written.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

struct FxrunOptions {
    bool help = false;
    bool source = false;
    std::string pass;
    int width = 0;
    int height = 0;
    float time = 0;
    std::array<std::optional<float>, 9> tracks; // s1 to s9, as given
    std::string tex0;
    std::string tex1;
    std::string out;
};

// The arguments after the program name. False with error set on a fault.
bool parseFxrunOptions(const std::vector<std::string>& args, FxrunOptions& options, std::string& error);
int fxrunMain(int argc, char** argv);
