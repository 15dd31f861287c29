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
// Ctrl-C (under InterruptPolicy::removePartialOutput, toolInterrupt.h) never
// leaves a half-written file, and an old file stays until the
// new one is whole. A ToolOutput destroyed without commit removes its file.
// An output that is a device or a pipe (/dev/null) is written directly.
#pragma once

#include <string>

// "cannot read PATH: REASON" and "cannot write PATH: REASON".
std::string cannotRead(const std::string& path, const std::string& reason);
std::string cannotWrite(const std::string& path, const std::string& reason);

// A regular file that can be opened for reading. A pipe would hold the tool
// until someone writes to it and a device such as /dev/zero feed it without
// end, so both are refused, without waiting.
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
    int slot = -1;       // where Ctrl-C finds the aside file
    bool direct = false; // a device or a pipe, written as it is
};

// The whole of bytes into a file at path, through a ToolOutput.
bool writeToolFile(const std::string& path, const std::string& bytes, std::string& fault);

// Ends a tool that printed on stdout: flushes it and, when a write failed
// (a full disk, a closed pipe), reports "cannot write stdout: REASON" and
// returns 1; otherwise returns code.
int toolFinishStdout(const std::string& tool, int code);
