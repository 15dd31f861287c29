// What the preview's window tests share: its title, keys sent to it, its
// pixels, and files saved as editors save them.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pieceProcess.h"
#include "testChild.h"
#include "testFiles.h"

inline std::string title(unsigned long window) {
    return commandOutput({"xdotool", "getwindowname", std::to_string(window)});
}

// Waits for the title to satisfy want; the title at the end either way.
inline std::string waitForTitle(unsigned long window, const std::function<bool(const std::string&)>& want,
                                double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string text = title(window);
    while (!want(text) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = title(window);
    }
    return text;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Saved as editors save: written aside, then renamed into place.
inline void saveAside(const std::filesystem::path& path,
                      const std::function<void(const std::filesystem::path&)>& make) {
    const std::filesystem::path aside = path.parent_path() / ("." + path.filename().string() + ".new");
    make(aside);
    std::filesystem::rename(aside, path);
}

// Straight to the window, so that a window of another test that takes the
// focus meanwhile does not take the keys.
inline void press(unsigned long window, const std::string& keys) {
    std::vector<std::string> words{"xdotool", "key", "--window", std::to_string(window)};
    for (const std::string& key : splitWords(keys)) words.push_back(key);
    commandOutput(words);
}

struct Rgb {
    int r, g, b;
};

inline bool same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// What the window shows, as a screenshot takes it.
struct Shot {
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    Rgb at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
};

inline Shot shoot(unsigned long window) {
    Shot shot;
    shot.pixels = windowPixels(window, shot.width, shot.height);
    return shot;
}

// Whether done turned true within the seconds.
inline bool waitFor(const std::function<bool()>& done, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
