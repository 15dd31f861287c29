// childProcess: a program run as a child, from an argument list (never
// through a shell), optionally fed on its standard input.
//
//   ChildProcess ffmpeg;
//   std::string error;
//   if (!ffmpeg.start({"ffmpeg", "-i", "pipe:0", "out.mp4"}, true, error)) fail(error);
//   ffmpeg.write(bytes, size, error);       // false once the child has stopped reading
//   if (!ffmpeg.finish(error)) fail(error); // closes its input, waits: false unless it exited with 0
//
// The program is looked up on PATH. Its messages on stderr are kept, not
// shown, and the last of them names what went wrong when it fails. It runs in
// a process group of its own, so that a Ctrl-C on the terminal reaches only
// the parent, which then ends its input and lets it finish properly.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // error names the program and why it could not start. A background
    // child runs at a lower priority, so that it takes only the time the
    // parent leaves over.
    bool start(const std::vector<std::string>& args, bool feedInput, std::string& error, bool background = false);
    bool write(const void* bytes, size_t size, std::string& error);
    // Ends its input and waits for it. error: how it ended, and its last
    // message.
    bool finish(std::string& error);

private:
    std::string lastMessage() const;

    std::string program;
    pid_t pid = -1;
    int input = -1;
    int messages = -1; // an unnamed file holding its stderr
};

// Runs a program to its end with no input; true when it exited with 0.
bool runProgram(const std::vector<std::string>& args, std::string& error);
