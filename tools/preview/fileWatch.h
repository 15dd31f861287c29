// FileWatch: which of some files were saved since it was last asked, by
// inotify, without waiting, and whether it can still see them.
//
//   FileWatch watch;
//   std::string error;
//   if (!watch.add("tracks/sync.tracks", error)) ...;
//   std::vector<std::string> news;
//   for (const std::string& path : watch.changed(news)) reload(path);   // each frame
//   print(news);          // "tracks/sync.tracks: not watching: its folder \"/x/tracks\" is gone"
//
// It watches each file's folder, so that a file written in place and one
// written aside and renamed over it (as many editors save) both count. A
// name that is a link is watched in the folder of what it names too, so a
// save through the link counts; a link pointed elsewhere is followed. A
// folder that goes is looked for again at every call: once it is back, its
// files count as saved, since they may have been meanwhile. Paths come back
// as they were given.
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

    // False with error set when a folder cannot be watched; it is then
    // looked for at every call of changed(), as a folder that went.
    bool add(const std::string& path, std::string& error);
    // The files saved since the last call, each once, in the order given to
    // add(); news gets a line for each folder that went or came back. Never
    // blocks.
    std::vector<std::string> changed(std::vector<std::string>& news);
    // Whether a folder of a watched file is gone.
    bool lost() const;

private:
    struct File {
        std::string path;               // as given
        std::vector<std::string> names; // absolute: the name, and what a link names
    };
    void resolve(File& file);
    bool watchFolder(const std::string& folder, std::string& error);
    void loseFolder(int wd, std::vector<std::string>& news);
    void findLostFolders(std::vector<bool>& saved, std::vector<std::string>& news);
    std::string pathsIn(const std::string& folder) const;

    int fd = -1;
    std::map<int, std::string> folders; // watch descriptor -> its folder
    std::map<std::string, int> watches; // folder -> its watch descriptor, -1 while gone
    std::vector<File> files;
};
