// toolFiles: the files a tool reads and writes, with faults that name the
// path and the system's reason.
//
//   std::string fault;
//   if (!checkReadable("in.exr", fault)) return toolInputError(tool, fault);
//       // "cannot read in.exr: No such file or directory"
//
//   ToolOutput out;
//   if (!out.open("out/plot.svg", fault)) return toolInputError(tool, fault);
//   ... write the whole file at out.asidePath() (or through out.descriptor()) ...
//   if (!out.commit(fault)) return toolInputError(tool, fault);
//
// An output is written aside, in its own folder, and put into place only
// when complete, so a failure or Ctrl-C never leaves a half-written file
// and an old file stays until the new one is whole. The aside file is made
// by this run alone: where the file system allows it, a file with no name
// at all (O_TMPFILE), given its name only at commit, so that even a
// SIGKILL leaves nothing; elsewhere a hidden name with a random part,
// created exclusively (O_EXCL, never through a link), removed only while it
// is still the file this run made. No name in the output's folder is ever
// opened by its name, so a link planted there is never followed, and a file
// the run did not make is never written, emptied or removed. A ToolOutput
// destroyed without commit leaves nothing.
//
// An output that is a folder is refused at open; one that is a device or a
// pipe (/dev/null) is written directly.
#pragma once

#include <sys/types.h>

#include <string>

// "cannot read PATH: REASON" and "cannot write PATH: REASON".
std::string cannotRead(const std::string& path, const std::string& reason);
std::string cannotWrite(const std::string& path, const std::string& reason);

// A regular file that can be opened for reading. A pipe would hold the tool
// until someone writes to it and a device such as /dev/zero feed it without
// end, so both are refused, without waiting.
bool checkReadable(const std::string& path, std::string& fault);

// A path that opens the file behind a descriptor of this process, from this
// process and from its children (which need not inherit it):
// "/proc/PID/fd/N". Opened by a program it is always that file, whatever
// names come and go meanwhile.
std::string descriptorPath(int fd);

// The name stem + tag + extension, with stem cut (at a whole UTF-8
// character) so that the name fits the system's limit on one name
// (NAME_MAX, 255 bytes): "piece" ".partial" ".mp4" gives "piece.partial.mp4".
std::string nameWithin(const std::string& stem, const std::string& tag, const std::string& extension,
                       size_t limit = 255);

class ToolOutput {
public:
    ToolOutput() = default;
    ToolOutput(const ToolOutput&) = delete;
    ToolOutput& operator=(const ToolOutput&) = delete;
    ~ToolOutput();

    // How the aside file is made: with no name where the file system
    // allows it, or always under a hidden name (what a file system
    // without unnamed files gets; the tests try both).
    enum class Aside { unnamedWherePossible, named };

    // Makes the aside file, empty; fails as the output itself would (its
    // folder missing or not writable), and when the path is a folder.
    bool open(const std::string& path, std::string& fault, Aside kind = Aside::unnamedWherePossible);
    bool isOpen() const { return fd >= 0 || direct; }
    // Where the aside file is written: descriptorPath() of it, a path
    // without the output's extension (or the output itself when written
    // directly).
    const std::string& asidePath() const { return aside; }
    int descriptor() const { return fd; }
    // Whether something was at the output's path when it was opened.
    bool replaces() const { return existed; }
    // Whether commit would find the place as open did: the output's folder
    // still there (not removed or moved away), no folder at its name.
    bool checkPlace(std::string& fault) const;
    // Puts the aside file into place, replacing what is there.
    bool commit(std::string& fault);
    // Puts the aside file beside the output, under a name that nothing has
    // yet: "piece.partial.mp4" for "piece.mp4" with tag ".partial", then
    // "piece.partial-2.mp4", "piece.partial-3.mp4", ... Nothing is replaced.
    // placed: the path it now has.
    bool commitBeside(const std::string& tag, std::string& placed, std::string& fault);
    // Drops the aside file now, as the destructor would.
    void discard();

private:
    bool openNamed(std::string& fault);
    bool linkAs(const std::string& name, int& error);
    bool stillOurs() const;
    bool folderMoved() const;
    std::string placeFault(int error) const;
    void close();

    std::string path;      // as given
    std::string folder;    // its folder, for names shown
    std::string name;      // its last part
    std::string asideName; // the aside's own name, when it has one
    std::string aside;     // where it is written
    int folderFd = -1;
    int fd = -1;
    int slot = -1;       // where Ctrl-C finds a named aside file
    bool direct = false; // a device or a pipe, written as it is
    bool existed = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The whole of bytes into a file at path, through a ToolOutput.
bool writeToolFile(const std::string& path, const std::string& bytes, std::string& fault);

// Ends a tool that printed on stdout: flushes it and, when a write failed
// (a full disk, a closed pipe), reports "cannot write stdout: REASON" and
// returns 1; otherwise returns code.
int toolFinishStdout(const std::string& tool, int code);
