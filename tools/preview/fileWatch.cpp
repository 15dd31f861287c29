/*
 * Tells which of a set of files were saved since the last call, by watching their folders through
 * inotify, not the files themselves, so a save that moves a new file into place is seen too. add
 * records a path and watches the folders of its names; changed, meant to be called again and
 * again, drains the events without blocking, retries lost folders and returns the saved paths.
 * watches maps a folder to its descriptor, or to -1 while it cannot be watched, and folders maps
 * the descriptor back.
 */
#include "fileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
// A save ends with the file closed after writing, or moved into place; a
// folder that is removed or moved away sees no more saves.
constexpr uint32_t folderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// The folder with its links resolved, as far as it exists, and the name.
std::string absoluteName(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path canonical = fs::weakly_canonical(absolute.parent_path(), ec);
    return ((ec ? absolute.parent_path() : canonical) / absolute.filename()).string();
}

std::string folderOf(const std::string& name) { return fs::path(name).parent_path().string(); }
} // namespace

FileWatch::FileWatch() : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileWatch::~FileWatch() {
    if (fd >= 0) close(fd);
}

void FileWatch::resolve(File& file) {
    // The first name resolves only the folder's links and keeps the last part, so replacing a link
    // is noticed; the second, added when it differs, is the file it leads to, so a save there is
    // noticed too.
    file.names = {absoluteName(file.path)};
    // Where the links lead, link after link.
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(file.path, ec), ec);
    if (!ec && target.string() != file.names[0]) file.names.push_back(target.string());
}

bool FileWatch::watchFolder(const std::string& folder, std::string& error) {
    const auto known = watches.find(folder);
    if (known != watches.end() && known->second >= 0) return true;
    const int wd = fd < 0 ? -1 : inotify_add_watch(fd, folder.c_str(), folderEvents | IN_ONLYDIR);
    if (wd < 0) {
        error = fd < 0 ? std::string("cannot watch files: ") + std::strerror(errno)
                       : "cannot watch the folder \"" + folder + "\": " + std::strerror(errno);
        // The -1 keeps the folder on the list: findLostFolders tries it again on each call of
        // changed, and lost() reports it meanwhile.
        watches[folder] = -1;
        return false;
    }
    watches[folder] = wd;
    folders[wd] = folder;
    return true;
}

bool FileWatch::add(const std::string& path, std::string& error) {
    File file{path, {}};
    resolve(file);
    bool watched = true;
    // watchFolder stands before the && so that it runs for each name, even after one has failed.
    // The file is kept in either case.
    for (const std::string& name : file.names) watched = watchFolder(folderOf(name), error) && watched;
    if (std::none_of(files.begin(), files.end(), [&](const File& f) { return f.path == path; }))
        files.push_back(std::move(file));
    return watched;
}

std::string FileWatch::pathsIn(const std::string& folder) const {
    std::string paths;
    for (const File& file : files)
        if (std::any_of(file.names.begin(), file.names.end(), [&](const auto& n) { return folderOf(n) == folder; }))
            paths += (paths.empty() ? "" : ", ") + file.path;
    return paths;
}

// Removing a watch makes the kernel send IN_IGNORED for it later; by then folders no longer has
// the descriptor, and that second call returns at once.
void FileWatch::loseFolder(int wd, std::vector<std::string>& news) {
    const auto folder = folders.find(wd);
    if (folder == folders.end()) return;
    // A folder moved away keeps its watch, which would go on seeing it
    // where it went.
    inotify_rm_watch(fd, wd);
    // One that a link led to before it was pointed elsewhere is not missed.
    const std::string paths = pathsIn(folder->second);
    if (paths.empty()) {
        watches.erase(folder->second);
    } else {
        watches[folder->second] = -1;
        news.push_back(paths + ": not watching: its folder \"" + folder->second + "\" is gone");
    }
    folders.erase(folder);
}

void FileWatch::findLostFolders(std::vector<bool>& saved, std::vector<std::string>& news) {
    std::vector<std::string> back;
    for (const auto& [folder, wd] : watches) {
        std::string error;
        // watchFolder assigns to watches during this loop, but only under a key that is already
        // there, so nothing is inserted and the iteration stays valid.
        if (wd < 0 && watchFolder(folder, error)) back.push_back(folder);
    }
    for (const std::string& folder : back) {
        news.push_back(pathsIn(folder) + ": watching again: its folder \"" + folder + "\" is back");
        // Saves made while the folder was gone left no events, so each file with a name in it
        // counts as saved.
        for (size_t i = 0; i < files.size(); ++i)
            for (const std::string& name : files[i].names) saved[i] = saved[i] || folderOf(name) == folder;
    }
}

std::vector<std::string> FileWatch::changed(std::vector<std::string>& news) {
    std::vector<bool> saved(files.size(), false);
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = fd < 0 ? -1 : read(fd, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: a fixed header, then len bytes of padded name. Advancing
            // here, before the continue below, keeps the loop from stalling on a skipped event.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) loseFolder(event->wd, news);
            const auto folder = folders.find(event->wd);
            // An event without a name concerns the folder itself; one whose descriptor is unknown
            // was queued before its watch was dropped.
            if (event->len == 0 || folder == folders.end()) continue;
            const std::string name = folder->second + "/" + event->name;
            for (size_t i = 0; i < files.size(); ++i)
                saved[i] = saved[i] || std::count(files[i].names.begin(), files[i].names.end(), name) > 0;
        }
    }
    findLostFolders(saved, news);
    std::vector<std::string> result;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!saved[i]) continue;
        // A link may now lead elsewhere.
        std::string error;
        resolve(files[i]);
        // A failure needs no report here, since watchFolder has marked the folder -1 for the next
        // call to retry.
        for (const std::string& name : files[i].names) watchFolder(folderOf(name), error);
        result.push_back(files[i].path);
    }
    return result;
}

bool FileWatch::lost() const {
    return std::any_of(watches.begin(), watches.end(), [](const auto& watch) { return watch.second < 0; });
}
