// Ctrl-C while a tool writes: the tool ends by the signal (a shell's exit
// code 130) and leaves no part of its output behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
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

// A display that takes connections and never answers them: X clients
// connect to the abstract socket "/tmp/.X11-unix/X<n>" of display :n first.
class SilentDisplay {
public:
    SilentDisplay() {
        for (int n = 4000 + ::getpid() % 4000; n < 8000 && listening < 0; ++n) {
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(s, 4) == 0) {
                listening = s;
                display = ":" + std::to_string(n);
            } else {
                ::close(s);
            }
        }
    }
    ~SilentDisplay() {
        if (listening >= 0) ::close(listening);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
    std::string display;

private:
    int listening = -1;
};

// fxrun makes its output's aside file first, reads its inputs and then
// opens the display; a display that never answers holds it there, output
// begun, until the signal.
using ToolInterrupt = ToolFolderTest;

TEST_F(ToolInterrupt, CtrlCRemovesTheOutputBegunAndEndsByTheSignal) {
    SilentDisplay silent;
    ASSERT_FALSE(silent.display.empty()) << "no display number was free";
    const std::string out = at("out.png");

    ChildOptions options;
    options.env = {"DISPLAY=" + silent.display, "WAYLAND_DISPLAY="};
    TestChild tool({FXRUN_TOOL, "ofxTuringPattern_B", "--size", "8x6", "--out", out}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The output begun is a file with no name in the folder, held by fxrun.
    while (unnamedFilesHeld(tool.pid(), folder).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(unnamedFilesHeld(tool.pid(), folder).size(), 1u) << "the output was not begun";
    EXPECT_EQ(countStarting(folder, ""), 0) << "the output has no name while it is written";
    // Long enough to be past the output and into the display.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(tool.running()) << "the tool ended on its own, status " << tool.wait().status();
    tool.signal(SIGINT);
    const ChildEnd end = tool.wait(30);
    ASSERT_TRUE(end.ended) << "the tool did not end on the signal";
    EXPECT_EQ(end.signal, SIGINT) << "status " << end.status();
    EXPECT_EQ(countStarting(folder, ".out"), 0);
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
