/*
 * Turns inotify events on folders into the list of watched files that were saved. add() resolves a
 * path's folder, watches that folder and files the path under folder plus name. changed() drains
 * the queue, rebuilds the same key from each event and looks it up, so both must form keys alike.
 */
#include "fileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {
// A save ends with the file closed after writing, or moved into place.
constexpr uint32_t saveEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

// Resolves links and dots, so that two spellings of one folder give one key.
std::string absoluteFolder(const std::string& path) {
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
    const fs::path canonical = fs::weakly_canonical(folder, ec);
    return (ec ? folder : canonical).string();
}
} // namespace

FileWatch::FileWatch() : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileWatch::~FileWatch() {
    if (fd >= 0) close(fd);
}

bool FileWatch::add(const std::string& path, std::string& error) {
    if (fd < 0) {
        error = std::string("cannot watch files: ") + std::strerror(errno);
        return false;
    }
    const std::string folder = absoluteFolder(path);
    const int wd = inotify_add_watch(fd, folder.c_str(), saveEvents);
    if (wd < 0) {
        error = "cannot watch the folder \"" + folder + "\": " + std::strerror(errno);
        return false;
    }
    // inotify gives a folder already watched the same descriptor, so files that share a folder
    // share this entry.
    folders[wd] = folder;
    const std::string key = folder + "/" + fs::path(path).filename().string();
    if (files.emplace(key, path).second) order.push_back(path);
    return true;
}

std::vector<std::string> FileWatch::changed() {
    std::set<std::string> saved;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        // The descriptor is non-blocking, so an empty queue gives -1 and ends the loop.
        const ssize_t length = fd < 0 ? -1 : read(fd, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // len counts the padding after the name, so this lands on the next event.
            at += ssize_t(sizeof(inotify_event) + event->len);
            const auto folder = folders.find(event->wd);
            if (event->len == 0 || folder == folders.end()) continue;
            const auto file = files.find(folder->second + "/" + event->name);
            if (file != files.end()) saved.insert(file->second);
        }
    }
    // Walking order, not the set, keeps the order of add().
    std::vector<std::string> result;
    for (const std::string& path : order)
        if (saved.count(path)) result.push_back(path);
    return result;
}
