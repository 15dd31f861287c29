// Ctrl-C while a tool writes: the tool ends by the signal (a shell's exit
// code 130) and leaves no part of its output behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "toolRun.h"

namespace fs = std::filesystem;

namespace {

// Files in the folder whose names start with prefix.
int countStarting(const fs::path& folder, const std::string& prefix) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix)) ++count;
    return count;
}

// fxrun makes its output's aside file first and then opens its input; a
// pipe that nobody writes holds it there, output begun, until the signal.
using ToolInterrupt = ToolFolderTest;

TEST_F(ToolInterrupt, CtrlCRemovesTheOutputBegunAndEndsByTheSignal) {
    const std::string pipe = at("in.exr");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string out = at("out.png");

    const pid_t tool = ::fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
        ::execl(FXRUN_TOOL, FXRUN_TOOL, "ofxTuringPattern_B", "--size", "8x6", "--tex0", pipe.c_str(), "--out",
                out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countStarting(folder, ".out.part") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(countStarting(folder, ".out.part"), 1) << "the output was not begun";
    ::kill(tool, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(countStarting(folder, ".out"), 0);
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
