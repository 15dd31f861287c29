// FileWatch: which of some files were saved since it was last asked, by
// inotify, without waiting.
//
//   FileWatch watch;
//   std::string error;
//   if (!watch.add("tracks/sync.tracks", error)) ...;
//   for (const std::string& path : watch.changed()) reload(path);   // each frame
//
// It watches each file's folder, so that a file written in place and one
// written aside and renamed over it (as many editors save) both count.
// Paths come back as they were given.
#pragma once

#include <map>
#include <string>
#include <vector>

class FileWatch {
public:
    FileWatch();
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False with error set when the file's folder cannot be watched.
    bool add(const std::string& path, std::string& error);
    // The files saved since the last call, each once, in the order given to
    // add(). Never blocks.
    std::vector<std::string> changed();

private:
    int fd = -1;
    // Watch descriptor -> its folder; folder + "/" + name -> path as given.
    std::map<int, std::string> folders;
    std::map<std::string, std::string> files;
    std::vector<std::string> order;
};
