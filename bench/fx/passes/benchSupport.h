// benchSupport: what the pass benchmarks share besides the tools' command
// line (toolCommandLine.h): program texts read from files, and the GL
// context they run in.
//
//   std::string text, fault;
//   if (!readProgramText("variant.frag", text, fault)) return toolInputError(tool, fault);
//   openBenchContext();
#pragma once

#include <string>

// The whole file; false with "cannot read PATH: REASON" (or "PATH is
// empty") in fault.
bool readProgramText(const std::string& path, std::string& text, std::string& fault);

// A small window whose context runs the passes as the piece does: 2D
// textures, no blending.
void openBenchContext();
