/*
 * Compares another host with this machine, so that a chunk rendered there matches one rendered
 * here, and reads from parallel's job log which attempts failed. expectHere gathers what this
 * machine has into a HostExpectation, together with a shell line that renders one frame;
 * renderHere runs that line and adds its checksum. checkHost then needs the first call,
 * checkHostFrame both. Commands here and over ssh alike go through runKept, and a host check gives
 * nothing when the host agrees, else a sentence that starts with the host's name.
 */
#include "farmHosts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "childProcess.h"
#include "toolFiles.h"
#include "toolHash.h"

namespace fs = std::filesystem;

// When the program cannot start, status and output keep their defaults and error says why.
// finish's own result is not looked at: callers judge by the exit status.
Ran runKept(const std::vector<std::string>& command) {
    Ran ran;
    ChildSettings settings;
    settings.keepOutput = true;
    ChildProcess child;
    if (!child.start(command, settings, ran.error)) return ran;
    child.finish(ran.error);
    ran.status = child.exitCode();
    ran.output = child.output();
    return ran;
}

namespace {

std::string withoutLastBreak(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A host lists its files in its shell's glob order, which may depend on its locale. Sorted here by
// bytes, the lines compare with this machine's as whole vectors.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The piece's files a chunk reads, relative to its folder, sorted.
std::vector<std::string> pieceFiles(const std::string& folder, bool tracks) {
    std::vector<std::string> names;
    std::error_code fault;
    if (tracks)
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, fault))
            if (entry.is_regular_file(fault) && entry.path().extension() == ".track")
                names.push_back(entry.path().filename().string());
    // With the error code passed, a missing data/ yields no entries instead of an exception.
    // Folders inside data/ are passed over, as hashJob's -f test does on the host.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder + "/data", fault))
        if (entry.is_regular_file(fault)) names.push_back("data/" + entry.path().filename().string());
    return names;
}

// "HASH  NAME", as sha256sum writes a line.
bool fileLine(const std::string& folder, const std::string& name, std::string& line, std::string& error) {
    std::ifstream file(folder + "/" + name, std::ios::binary);
    if (!file) {
        error = cannotRead(folder + "/" + name, std::strerror(errno));
        return false;
    }
    Sha256 hash;
    // The last read usually falls short and fails, yet gcount still holds its bytes: a file of
    // 100000 bytes is hashed as 65536 and then 34464, and the next read, with 0, ends the loop.
    char block[1 << 16];
    while (file.read(block, sizeof block) || file.gcount() > 0) hash.add(block, size_t(file.gcount()));
    line = hash.hexDigest() + "  " + name;
    return true;
}

// The shell's words that list the same files there, as sha256sum.
std::string hashJob(const FarmPlaces& places, bool tracks) {
    // A pattern that matches nothing stays in the loop as its own text, and the -f test drops it.
    // Without the exit, a file that sha256sum cannot read would be hidden by the success of the
    // files after it.
    return "cd " + shellWord(places.pieceFolder) + " && for f in " + (tracks ? "*.track " : "") +
           "data/*; do if [ -f \"$f\" ]; then sha256sum -- \"$f\" || exit 1; fi; done";
}

// The first file of want that the host lacks or has otherwise.
std::string filesFault(const std::vector<std::string>& want, const std::vector<std::string>& have,
                       const std::string& folder) {
    for (const std::string& line : want) {
        if (std::find(have.begin(), have.end(), line) != have.end()) continue;
        const std::string name = line.substr(line.find("  ") + 2);
        // Same name, other digest. The two spaces belong to the match, so that "b.track" is not
        // found in the line of "ab.track".
        const bool there =
            std::any_of(have.begin(), have.end(), [&](const std::string& h) { return h.ends_with("  " + name); });
        return there ? "its " + folder + "/" + name + " differs from this machine's"
                     : "its piece's folder " + folder + " has no " + name;
    }
    return "its piece's folder " + folder + " holds files that this machine's does not";
}

// How ssh's own failure reads: its status 255 and its last message.
std::string reached(const Ran& ran) {
    // A remote command's own status comes back through ssh, so any other value gives an empty
    // string and is left to the caller to judge.
    if (ran.status == 255) return "ssh cannot reach it or log in (" + ran.error + ")";
    return "";
}
} // namespace

bool expectHere(const FarmOptions& options, const FarmPlaces& places, FrameSpan all, HostExpectation& here,
                std::string& error) {
    const Ran version = runKept({places.capture, "--version"});
    if (version.status != 0) {
        error = "cannot run " + places.capture + " --version: " + version.error;
        return false;
    }
    here.version = withoutLastBreak(version.output);
    here.files.clear();
    for (const std::string& name : pieceFiles(places.pieceFolder, !options.noTracks)) {
        std::string line;
        if (!fileLine(places.pieceFolder, name, line, error)) return false;
        here.files.push_back(line);
    }
    // By whole line, digest first, the same order that sortedLines gives a host's list.
    std::sort(here.files.begin(), here.files.end());
    // The range's first frame alone, its line on stdout, into a file of its
    // own and then shown: a stdout that is a file rather than a pipe would
    // be replaced, not written.
    const std::vector<std::string> frame = {places.capture,
                                            "--fps",
                                            std::to_string(options.fps),
                                            "--from",
                                            formatSeconds(frameStart(all.first, options.fps)),
                                            "--to",
                                            formatSeconds(frameStart(all.first + 1, options.fps)),
                                            "--piece",
                                            places.pieceFolder,
                                            "--checksums"};
    // mktemp runs inside the line, so each host makes its own file. If cd or mktemp fails, the
    // braces are skipped and that failure is the line's status.
    here.frameCheck = "cd " + shellWord(places.pieceFolder) + " && f=$(mktemp) && {";
    for (const std::string& word : frame) here.frameCheck += " " + shellWord(word);
    // "$f" is added without shellWord, whose single quotes would keep the shell from expanding it,
    // and directly after --checksums, whose file it is. s holds the status of capture and cat,
    // which rm would otherwise replace.
    here.frameCheck += std::string(" \"$f\"") + (options.noTracks ? " --no-tracks" : "") +
                       " && cat \"$f\"; s=$?; rm -f \"$f\"; exit $s; }";
    here.frameSum.clear();
    return true;
}

bool renderHere(HostExpectation& here, std::string& error) {
    // Empty output fails too: an empty frameSum would equal that of a host that prints nothing.
    const Ran sum = runKept({"sh", "-c", here.frameCheck});
    if (sum.status != 0 || sum.output.empty()) {
        error = "cannot render the range's first frame here for its checksum: " + sum.error;
        return false;
    }
    here.frameSum = withoutLastBreak(sum.output);
    return true;
}

// Stops at the first fault, so the files are hashed only on a host whose capture and ffmpeg
// already passed.
std::optional<std::string> checkHost(const FarmLogin& host, const FarmPlaces& places, const HostExpectation& here) {
    const std::string name = "host " + loginName(host) + ": ";
    const Ran version = runKept(sshCommand(host, shellWord(places.capture) + " --version"));
    if (!reached(version).empty()) return name + reached(version);
    if (version.status != 0)
        return name + "cannot run " + places.capture + " there (" + version.error + "): build the project there";
    if (withoutLastBreak(version.output) != here.version)
        return name + "its capture is '" + withoutLastBreak(version.output) + "', this machine's '" + here.version +
               "': build the same revision there";
    const Ran ffmpeg = runKept(sshCommand(host, "ffmpeg -version >/dev/null && ffprobe -version >/dev/null"));
    if (!reached(ffmpeg).empty()) return name + reached(ffmpeg);
    if (ffmpeg.status != 0) return name + "ffmpeg or ffprobe does not run there (" + ffmpeg.error + ")";
    // If no line here ends in .track, the host's job leaves its track files out; listed, they
    // would count as files this machine does not have.
    const bool tracks = std::any_of(here.files.begin(), here.files.end(),
                                    [](const std::string& line) { return line.ends_with(".track"); });
    const Ran files = runKept(sshCommand(host, hashJob(places, tracks)));
    if (!reached(files).empty()) return name + reached(files);
    const std::vector<std::string> have = sortedLines(files.output);
    if (files.status != 0 || have != here.files) return name + filesFault(here.files, have, places.pieceFolder);
    return std::nullopt;
}

// The host runs the very line renderHere ran, so frameSum must be filled before. In the message,
// the frame is frameSum's text up to its first space.
std::optional<std::string> checkHostFrame(const FarmLogin& host, const HostExpectation& here) {
    const std::string name = "host " + loginName(host) + ": ";
    const Ran frame = runKept(sshCommand(host, here.frameCheck));
    if (!reached(frame).empty()) return name + reached(frame);
    if (frame.status != 0) return name + "cannot render a frame there (" + frame.error + ")";
    if (withoutLastBreak(frame.output) != here.frameSum)
        return name + "renders frame " + here.frameSum.substr(0, here.frameSum.find(' ')) +
               " to another checksum than this machine's (" + withoutLastBreak(frame.output) + ", here " +
               here.frameSum + ")";
    return std::nullopt;
}

// chunks must be the list fed to the parallel run that wrote this log, in the same order. A log
// that cannot be opened gives no failures.
std::vector<FailedAttempt> failedAttempts(const std::string& log, const std::vector<int>& chunks) {
    std::vector<FailedAttempt> failed;
    std::ifstream file(log);
    std::string line;
    std::getline(file, line); // the names of the columns
    while (std::getline(file, line)) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        // The columns used are the sequence number, the host, the exit status (seventh) and the
        // signal (eighth); a line cut short before them is skipped.
        if (columns.size() < 8) continue;
        const size_t seq = size_t(std::strtoul(columns[0].c_str(), nullptr, 10));
        const int status = std::atoi(columns[6].c_str()), signal = std::atoi(columns[7].c_str());
        // seq is 0 when the column is no number; it and one past the list would index outside
        // chunks.
        if ((status == 0 && signal == 0) || seq == 0 || seq > chunks.size()) continue;
        FailedAttempt attempt;
        // parallel counts its input lines from 1: with chunks {2, 5, 7}, seq 2 is chunk 5. A host
        // without a space, such as ":", stays whole, since npos + 1 wraps to 0.
        attempt.chunk = chunks[seq - 1];
        // parallel names the host by its login, ssh and its options first.
        attempt.host = columns[1].substr(columns[1].rfind(' ') + 1);
        attempt.how = signal != 0     ? "ended by signal " + std::to_string(signal)
                      : status == 255 ? "ssh lost the connection or could not log in (status 255)"
                                      : "capture ended with status " + std::to_string(status);
        failed.push_back(attempt);
    }
    return failed;
}

// ":" is parallel's name for the local machine, as parallelLogins writes it.
std::string FailedAttempt::told() const {
    return "chunk " + std::to_string(chunk) + " failed on " +
           (host == ":" ? std::string("this machine") : "host " + host) + ": " + how;
}
