#include "pieceProcess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

std::string shellOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

PieceFolder::PieceFolder(const std::map<std::string, std::string>& dataFiles) {
    char templ[] = "/tmp/piece-test-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    dir = templ;
    fs::copy_file(PIECE_BINARY, dir + "/piece");
    fs::create_directory(dir + "/data");
    for (const auto& [name, bytes] : dataFiles) std::ofstream(dir + "/data/" + name, std::ios::binary) << bytes;
}

PieceFolder::~PieceFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

PieceProcess::PieceProcess(const std::string& folder, const std::vector<std::string>& env) {
    logPath = folder + "/stderr.txt";
    child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        for (const std::string& entry : env) {
            const size_t eq = entry.find('=');
            const std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        if (!freopen(logPath.c_str(), "w", stderr)) _exit(127);
        execl("./piece", "piece", static_cast<char*>(nullptr));
        _exit(127);
    }
}

PieceProcess::~PieceProcess() {
    if (!ended && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

bool PieceProcess::running() {
    if (ended) return false;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int PieceProcess::waitForExit(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            ended = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitCode;
}

unsigned long PieceProcess::waitForWindow(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && running()) {
        const std::string id =
            shellOutput("xdotool search --onlyvisible --pid " + std::to_string(child) + " 2>/dev/null | head -n1");
        if (!id.empty()) return std::stoul(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

std::string PieceProcess::log() const { return readFile(logPath); }

namespace {
struct Display_ {
    Display* d = XOpenDisplay(nullptr);
    ~Display_() {
        if (d) XCloseDisplay(d);
    }
};
} // namespace

WindowGeometry windowGeometry(unsigned long window) {
    Display_ display;
    XWindowAttributes attributes{};
    if (!display.d || !XGetWindowAttributes(display.d, window, &attributes)) return {};
    return {attributes.width, attributes.height};
}

bool windowIsFullscreen(unsigned long window) {
    return shellOutput("xprop -id " + std::to_string(window) + " _NET_WM_STATE").find("FULLSCREEN") != std::string::npos;
}

std::vector<unsigned char> windowPixels(unsigned long window, int& width, int& height) {
    Display_ display;
    const WindowGeometry g = windowGeometry(window);
    width = g.width;
    height = g.height;
    std::vector<unsigned char> rgb;
    if (!display.d || width == 0) return rgb;
    XImage* image = XGetImage(display.d, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return rgb;
    rgb.reserve(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            rgb.push_back((p >> 16) & 0xff);
            rgb.push_back((p >> 8) & 0xff);
            rgb.push_back(p & 0xff);
        }
    XDestroyImage(image);
    return rgb;
}
