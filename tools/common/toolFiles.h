// toolFiles: the files a tool reads and writes, with faults that name the
// path and the system's reason.
//
//   std::string fault;
//   if (!checkReadable("in.exr", fault)) return toolInputError(tool, fault);
//       // "cannot read in.exr: No such file or directory"
//
//   ToolOutput out;
//   if (!out.open("out/plot.svg", fault)) return toolInputError(tool, fault);
//   ... write the whole file at out.asidePath() ...
//   if (!out.commit(fault)) return toolInputError(tool, fault);
//
// An output is written beside its place (same folder, a hidden name with
// the same extension) and renamed into place when complete, so a failure or
// Ctrl-C never leaves a half-written file, and an old file stays until the
// new one is whole. A ToolOutput destroyed without commit removes its file.
#pragma once

#include <string>

// "cannot read PATH: REASON" and "cannot write PATH: REASON".
std::string cannotRead(const std::string& path, const std::string& reason);
std::string cannotWrite(const std::string& path, const std::string& reason);

// A regular file (or a pipe) that can be opened for reading.
bool checkReadable(const std::string& path, std::string& fault);

class ToolOutput {
public:
    ToolOutput() = default;
    ToolOutput(const ToolOutput&) = delete;
    ToolOutput& operator=(const ToolOutput&) = delete;
    ~ToolOutput();

    // Makes the aside file, empty; fails as the output itself would (its
    // folder missing or not writable, the path a folder).
    bool open(const std::string& path, std::string& fault);
    const std::string& asidePath() const { return aside; }
    // Renames the aside file into place.
    bool commit(std::string& fault);

private:
    std::string path;
    std::string aside;
    int slot = -1;  // where Ctrl-C finds the aside file
};

// The whole of bytes into a file at path, through a ToolOutput.
bool writeToolFile(const std::string& path, const std::string& bytes, std::string& fault);

// Makes Ctrl-C remove every aside file still open and end the tool by the
// signal. parseToolCommandLine calls it; calling it again does nothing.
void stopOnInterrupt();
