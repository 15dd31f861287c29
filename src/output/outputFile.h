// outputFile: a file written aside and renamed in whole, for the tools and
// any layer that writes files; a set of such files, all or none; a folder
// of them.
//
//   std::string fault;
//   OutputFile out;
//   if (!out.open("out/plot.svg", fault)) fail(fault);  // "cannot write out/plot.svg: Permission denied"
//   ... write the whole file at out.asidePath() (or through out.descriptor()) ...
//   if (!out.commit(fault)) fail(fault);
//
//   OutputSet tracks;                                   // every file replaced, or none
//   for (...) if (!tracks.add(path, bytes, fault)) fail(fault);
//   if (!tracks.commit(fault)) fail(fault);             // the ones already renamed are put back
//
//   OutputFolder frames("the frames");                  // files into a hidden folder of the run's own
//   if (!frames.open("out/frames/", "capture", fault)) fail(fault);
//   OutputFile frame;
//   frames.openFile("000001.png", frame, fault); ... frames.addFile("000001.png", frame, fault);
//   frames.commit(fault, moved);                        // or, for a run that stopped:
//   frames.commitBeside(".partial", placed);            // out/frames.partial/
//
// A file is written aside, in its own folder, and put into place only when
// complete, so a failure or Ctrl-C never leaves a half-written file and an
// old file stays until the new one is whole. The aside file is made by this
// run alone: where the file system allows it, a file with no name at all
// (O_TMPFILE), given its name only at commit, so that even a SIGKILL leaves
// nothing; elsewhere a hidden name with a random part, created exclusively
// (O_EXCL, never through a link), removed only while it is still the file
// this run made. No name in the output's folder is ever opened by its name,
// so a link planted there is never followed, and a file the run did not
// make is never written, emptied or removed. An OutputFile destroyed
// without commit leaves nothing.
//
// An output that is a folder is refused at open; one that is a device or a
// pipe (/dev/null) is written directly.
//
// Faults name the path and the system's reason: "cannot write PATH: REASON".
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// "cannot write PATH: REASON".
std::string cannotWrite(const std::string& path, const std::string& reason);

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

// Offers take() the names stem + tag + extension, then with tag + "-2",
// tag + "-3", ... (each within limit), until take() returns 0 (it took the
// name) or an error other than EEXIST (the name is taken: the next one is
// tried); at most 999 names. Returns 0 or the last error; taken: the name
// it took.
int takeNameBeside(const std::string& stem, const std::string& tag, const std::string& extension, size_t limit,
                   const std::function<int(const std::string&)>& take, std::string& taken);

// The aside files that carry a name, for a signal handler to remove: a
// slot for path (-1 when none is free or the path is too long; the file is
// then left on a signal), given back once the file is renamed into place or
// removed. outputRemoveAsides() only reads fixed memory and calls unlink,
// as a signal handler may.
int outputHoldAside(const std::string& path);
void outputReleaseAside(int slot);
void outputRemoveAsides();

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // How the aside file is made: with no name where the file system
    // allows it, or always under a hidden name (what a file system
    // without unnamed files gets; the tests try both).
    enum class Aside { unnamedWherePossible, named };

    // Makes the aside file, empty; fails as the output itself would (its
    // folder missing or not writable), and when the path is a folder.
    bool open(const std::string& path, std::string& fault, Aside kind = Aside::unnamedWherePossible);
    // As open, for a name that is the output's own whatever it holds (a
    // file of an output folder): a link, a device or a pipe there is
    // replaced at commit, never opened or written through. A folder is
    // refused as by open.
    bool openReplacing(const std::string& path, std::string& fault, Aside kind = Aside::unnamedWherePossible);
    // Whether open (openReplacing, replacing) would find the place fit, as
    // it would fail otherwise, making nothing: for a run that only checks.
    static bool checkOpen(const std::string& path, std::string& fault, bool replacing = false);
    bool isOpen() const { return fd >= 0 || direct; }
    // Where the aside file is written: descriptorPath() of it, a path
    // without the output's extension (or the output itself when written
    // directly).
    const std::string& asidePath() const { return aside; }
    int descriptor() const { return fd; }
    // Whether something was at the output's path when it was opened.
    bool replaces() const { return existed; }
    // The whole of bytes into the aside file, in place of what it held.
    bool write(const std::string& bytes, std::string& fault);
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
    friend class OutputSet;

    bool openAt(const std::string& path, std::string& fault, Aside kind);
    bool openNamed(std::string& fault);
    bool linkAs(const std::string& name, int& error);
    // The aside file under the output's name, the file descriptors kept;
    // commit() is place() then discard().
    bool place(std::string& fault);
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
    int slot = -1;       // where a signal handler finds a named aside file
    bool direct = false; // a device or a pipe, written as it is
    bool replacesAnyName = false;
    bool existed = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The whole of bytes into a file at path, through an OutputFile.
bool writeOutputFile(const std::string& path, const std::string& bytes, std::string& fault);

// New contents for a file as an editor saves it, losing nothing of what
// the file is: a link is followed to its target, which is written aside in
// its own folder and renamed over (the link stays the link it was); the
// target's mode, and its owner where the system lets us, are kept. A file
// the user may not write is refused and left as it is: one that access()
// does not let us write, and one whose mode has no write bit at all, which
// root, whom access() lets write anything, must not replace either
// ("cannot write PATH: the file is read-only"). Where nothing is at path
// it is written as writeOutputFile writes it.
bool rewriteOutputFile(const std::string& path, const std::string& bytes, std::string& fault);

// A whole file of the run's own (from) moved to path, replacing what is
// there and never following a link there: renamed where both are on one
// file system; elsewhere (or when the rename fails otherwise) copied into
// an OutputFile at path, committed, and only then removed from where it
// was.
bool moveOutputFile(const std::string& from, const std::string& path, std::string& fault);

// Files put into place together: every one, or none. Each is written aside
// as an OutputFile; commit renames them in one after the other, and when
// one cannot take its name those before it are undone: a file that was
// replaced is put back (kept meanwhile by a second, hidden name in its
// folder, a hard link, so that its name never goes missing; where no link
// can be made, that name alone while the set is renamed in), one that was
// new is removed. The stop signals (SIGINT, SIGTERM, SIGHUP) wait while the
// calling thread commits, so that a Ctrl-C never leaves half a set. A file
// written directly (a device) is not undone. Only a SIGKILL in the middle
// of a commit leaves the second name of a file it replaced
// (".STEM.XXXXXXXX.old").
class OutputSet {
public:
    // A file of the set, opened aside; null when it cannot be, with fault.
    OutputFile* add(const std::string& path, std::string& fault,
                    OutputFile::Aside kind = OutputFile::Aside::unnamedWherePossible);
    // A file of the set holding bytes.
    bool add(const std::string& path, const std::string& bytes, std::string& fault,
             OutputFile::Aside kind = OutputFile::Aside::unnamedWherePossible);
    size_t size() const { return files.size(); }
    // Whether every file of the set finds its place as it was opened.
    bool checkPlace(std::string& fault) const;
    // Every file into place, or none: on a fault what was there is as it
    // was, and the set's files are dropped.
    bool commit(std::string& fault);
    void discard();

private:
    std::vector<std::unique_ptr<OutputFile>> files;
};

// Files written into a folder of the run's own, hidden inside the output
// folder (".PREFIX-XXXXXX", made exclusively: no name in it is anyone
// else's), then moved in together once all are whole; or, for a run that
// stops, that folder put beside the output folder whole, as
// "FOLDER.partial/" (-2, -3, ... when that is taken), replacing nothing.
// A folder the run made is removed again when nothing is left in it. Only
// a SIGKILL leaves the hidden folder behind.
//
// Opened in place, the files go straight into the folder instead, each
// under its name once it is whole, and stay there however the run ends: a
// file has its name whole or not at all.
class OutputFolder {
public:
    // filesAre: what messages call the files ("the frames").
    explicit OutputFolder(std::string filesAre = "its files") : filesAre(std::move(filesAre)) {}
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // The folder, made with its parents where missing, and the run's own
    // inside it.
    bool open(const std::string& folder, const std::string& prefix, std::string& fault);
    // The folder, made with its parents where missing, written in place.
    bool openInPlace(const std::string& folder, std::string& fault);
    // Whether open or openInPlace would find the place fit, making nothing:
    // the folder, or the nearest folder above it that is there, writable.
    static bool checkOpen(const std::string& folder, std::string& fault);
    bool isOpen() const { return !staging.empty(); }
    // The folder, with its "/".
    const std::string& path() const { return folder; }
    // Where its files are written until commit, with its "/" (the folder
    // itself in place); empty once committed or discarded.
    const std::string& stagingPath() const { return staging; }
    // A file of the folder, opened aside in the run's folder; whatever is
    // at its name (a link, a pipe) is replaced, never written through.
    bool openFile(const std::string& name, OutputFile& out, std::string& fault);
    // The file, whole, committed into the run's folder under its name,
    // which commit moves in. The fault names the file in the run's folder.
    bool addFile(const std::string& name, OutputFile& out, std::string& fault);
    // The names added so far, in their order.
    const std::vector<std::string>& names() const { return added; }
    // Whether commit finds the place as open did: the run's folder still
    // there, no folder at any file's name.
    bool checkPlace(std::string& fault) const;
    // Every file into the folder under its name, replacing what is there.
    // When one cannot be moved, it and those after it stay in the run's
    // folder, whose path keptIn() then gives: moved, how many went in.
    bool commit(std::string& fault, size_t& moved);
    const std::string& keptIn() const { return kept; }
    // The run's folder beside the output folder, under a name that nothing
    // has: "frames.partial/" for "frames/" with tag ".partial", then
    // "frames.partial-2/", ... Where it cannot go it stays where it is.
    // placed: where the files are, with its "/".
    void commitBeside(const std::string& tag, std::string& placed);
    // Removes the files added, the run's folder and a folder that open made;
    // in place, leaves every file that was added.
    void discard();

private:
    bool makeFolder(const std::string& folder, std::string& fault);

    std::string filesAre;
    std::string folder;  // with its "/"
    std::string staging; // with its "/"
    std::string kept;    // where the files that commit could not move are
    std::vector<std::string> added;
    bool made = false;
    bool inPlace = false;
};
