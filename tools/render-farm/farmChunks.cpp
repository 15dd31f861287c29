/*
 * Looks after the folder in which a render farm keeps finished chunks of a video, so that a later
 * run can tell which ones still fit. KeptFolderLock holds the folder for one process at a time.
 * The manifest in it joins the description of the sources and settings with one digest line per
 * kept chunk; readKeptChunks takes the two apart and keptManifestText puts them together again.
 * keptChunkFault then judges a chunk file by its digest and by the stream that expectedChunk
 * describes. Functions that return a fault as an optional text return nothing when all is well.
 */
#include "farmChunks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "pieceText.h"
#include "toolCommandLine.h"
#include "toolFiles.h"
#include "toolHash.h"
#include "toolProbe.h"

namespace fs = std::filesystem;

namespace {
const char manifestTitle[] = "render-farm chunks 2";
} // namespace

// The video's whole name and ".chunks", cut so that a name at the system's
// limit still gives a folder it can make.
std::string keptFolder(const std::string& out) {
    const size_t slash = out.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    // Only the last part of the path is handed over to be cut, so the chunks stay beside the
    // video: "out/clip.mp4" gives "out/clip.mp4.chunks".
    return folder + nameWithin(out.substr(folder.size()), ".chunks", "");
}

std::string chunkFile(const std::string& folder, int chunk, VideoContainer container) {
    return folder + "/chunk-" + std::to_string(chunk) + "." + containerName(container);
}

KeptFolderLock::~KeptFolderLock() {
    // No descriptor means that take never got the lock, and the folder is then left alone. rmdir
    // removes only an empty folder, so one with chunks in it stays.
    if (fd < 0) return;
    // Still held, so no other farm has put anything in it since.
    if (made || owned) ::rmdir(path.c_str());
    ::close(fd);
}

bool KeptFolderLock::take(const std::string& folder, bool (*stop)(), std::string& error) {
    bool told = false;
    while (!stop()) {
        // Set anew on each pass, so it tells whether the folder that was finally locked is one
        // this process made.
        made = ::mkdir(folder.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            error = "cannot make " + folder + "/: " + std::strerror(errno);
            return false;
        }
        const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) {
            if (errno == ENOENT) continue; // removed by the farm before us: made again
            error = "cannot open " + folder + "/: " + std::strerror(errno);
            return false;
        }
        // The lock is tried without blocking, so that stop is asked again after each short sleep.
        if (::flock(held, LOCK_EX | LOCK_NB) == 0) {
            struct stat opened {
            }, named{};
            // Between open and flock the farm before may have removed this folder, and another may
            // have made a new one of the same name. A lock on the removed folder would keep nobody
            // out, so the descriptor and the name must lead to the same device and inode;
            // otherwise the loop starts over.
            if (::fstat(held, &opened) == 0 && ::lstat(folder.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
                opened.st_ino == named.st_ino) {
                path = folder;
                fd = held;
                return true;
            }
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            error = "cannot lock " + folder + "/: " + std::strerror(errno);
            ::close(held);
            return false;
        } else if (!told) {
            toolNote("render-farm",
                     "another render-farm writes the same video; waiting for it to end (it holds " + folder + "/)");
            told = true;
        }
        ::close(held);
        ::usleep(200 * 1000);
    }
    // Reached only when stop says so; error is left as it was, unlike in the failures above.
    return false;
}

std::string manifestPath(const std::string& folder) { return folder + "/manifest"; }

CaptureOptions chunkCapture(const FarmOptions& options) {
    CaptureOptions chunk;
    chunk.fps = options.fps;
    chunk.from = options.from;
    chunk.to = options.to;
    chunk.noTracks = options.noTracks;
    chunk.encoding = options.encoding;
    // One fixed name for every chunk, so that neither a chunk's number nor the video's own name
    // enters the settings from here. The range above is likewise the whole run's.
    chunk.out = "chunk.mp4";
    return chunk;
}

bool chunkManifest(const ManifestSources& sources, std::string& manifest, std::string& error) {
    std::vector<RenderSetting> settings = renderSettings(chunkCapture(sources.options), sources.all);
    // The number of chunks decides which frames each one holds, so it stands among the settings
    // that a later run is compared by.
    settings.emplace_back("chunks", std::to_string(sources.options.chunks));
    return makeManifest({manifestTitle, settings, sources.pieceFolder, !sources.options.noTracks, sources.capture},
                        manifest, error);
}

std::optional<std::string> readKeptManifest(const std::string& folder, std::string& error) {
    std::error_code fault;
    // symlink_status looks at the name itself, so a link that leads nowhere still counts as being
    // there. Nothing there returns no manifest and leaves error untouched, which sets this case
    // apart from the one below.
    if (!fs::exists(fs::symlink_status(folder, fault))) return std::nullopt;
    std::optional<std::string> manifest;
    if (fs::is_directory(folder, fault)) manifest = readManifest(manifestPath(folder), manifestTitle, error);
    if (!manifest) {
        error = folder + " is there but holds no chunks of render-farm's (no manifest in it): move it away";
        return std::nullopt;
    }
    return manifest;
}

namespace {
const char chunkLineStart[] = "chunk ";

bool hexDigest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "chunk K DIGEST" into chunk and digest.
bool readChunkLine(const std::string& line, int chunks, int& chunk, std::string& digest) {
    // sizeof counts the closing zero, so the search starts at 6, just after "chunk ". In "chunk 12
    // DIGEST" it finds the space at 8, the number is the 2 characters from 6 on, and the digest
    // starts at 9.
    const size_t space = line.find(' ', sizeof chunkLineStart - 1);
    if (space == std::string::npos) return false;
    const std::string number = line.substr(sizeof chunkLineStart - 1, space - (sizeof chunkLineStart - 1));
    digest = line.substr(space + 1);
    // A leading zero is refused, so "07" cannot stand for 7 and each chunk has a single spelling.
    return !number.empty() && number[0] != '0' && parseToolNumber(number, chunk) && chunk >= 1 && chunk <= chunks &&
           hexDigest(digest);
}

// What a file is when it is not a regular file.
std::string fileKind(mode_t mode) {
    if (S_ISLNK(mode)) return "a link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

// Both the stream found and the one wanted go through here, so comparing the two texts compares
// every field and the message can show them as they are.
std::string streamText(const std::string& codec, int width, int height, const std::string& pixFmt,
                       const std::string& rate) {
    return codec + " " + std::to_string(width) + "x" + std::to_string(height) + " " + pixFmt + " at " + rate + " fps";
}
} // namespace

std::optional<std::string> readKeptChunks(const std::string& text, int chunks, KeptManifest& kept) {
    kept = {};
    // No line of the sources starts so: the chunk lines are told apart
    // wherever they are, and the rest is compared with this run's.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(chunkLineStart)) {
            kept.sources += line + "\n";
            continue;
        }
        int chunk = 0;
        std::string digest;
        // emplace reports false for a chunk already listed, so a second line for it is refused
        // even when the digests agree.
        if (!readChunkLine(line, chunks, chunk, digest) || !kept.digests.emplace(chunk, digest).second)
            return "holds a line that the farm does not write: '" + shownText(line.substr(0, 100)) + "'";
    }
    return std::nullopt;
}

std::string keptManifestText(const KeptManifest& kept) {
    // After the title, so that the sources' lines keep their places.
    const size_t title = kept.sources.find('\n') + 1;
    std::string text = kept.sources.substr(0, title);
    for (const auto& [chunk, digest] : kept.digests)
        text += chunkLineStart + std::to_string(chunk) + " " + digest + "\n";
    return text + kept.sources.substr(title);
}

ChunkExpectation expectedChunk(const FarmOptions& options, int64_t frames) {
    const EncodingChoice& encoding = options.encoding;
    ChunkExpectation expected;
    // ffprobe calls H.265 "hevc", and below it gives rates as fractions, so 60 is expected as
    // "60/1".
    expected.codec = encoding.codec == VideoCodec::h265 ? "hevc" : codecName(encoding.codec);
    expected.pixFmt = encoding.lossless() ? "bgr0" : encoding.pixFmtOrDefault();
    expected.width = encoding.scale ? encoding.scale->width : pieceWidth;
    expected.height = encoding.scale ? encoding.scale->height : pieceHeight;
    expected.rate = std::to_string(options.fps) + "/1";
    expected.frames = frames;
    return expected;
}

bool regularFileDigest(const std::string& path, std::string& digest, std::string& error) {
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting on a
    // pipe that has no writer. The kind is then asked of the open descriptor, so it is that of the
    // very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 && errno == ELOOP) {
        error = "is a link, not a regular file";
        return false;
    }
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = fd < 0 ? std::string("cannot be read: ") + std::strerror(errno)
                       : "is " + fileKind(status.st_mode) + ", not a regular file";
        if (fd >= 0) ::close(fd);
        return false;
    }
    Sha256 sha;
    std::vector<char> block(size_t(1) << 20);
    ssize_t got = 0;
    // A read broken off by a signal is tried again; 0 bytes end the loop, and any other error
    // leaves got negative.
    while ((got = ::read(fd, block.data(), block.size())) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) sha.add(block.data(), size_t(got));
    // The message is made before close, which may change errno.
    if (got < 0) error = std::string("cannot be read: ") + std::strerror(errno);
    ::close(fd);
    if (got < 0) return false;
    digest = sha.hexDigest();
    return true;
}

// Each text starts with a verb, to follow the name of the chunk. The digest is checked before
// ffprobe runs, so only a file with the bytes the manifest names is probed.
std::optional<std::string> keptChunkFault(const std::string& path, const std::optional<std::string>& digest,
                                          const ChunkExpectation& expected) {
    std::string have, error;
    if (!regularFileDigest(path, have, error)) return error;
    if (!digest) return "is not one the farm kept (the manifest holds no digest of it)";
    if (have != *digest) return "is not the chunk the farm kept (its SHA-256 is not the manifest's)";
    VideoStream stream;
    if (!probeVideoStream(path, stream, error)) return "cannot be read by ffprobe (" + error + ")";
    const std::string is = streamText(stream.codec, stream.width, stream.height, stream.pixFmt, stream.rate),
                      want =
                          streamText(expected.codec, expected.width, expected.height, expected.pixFmt, expected.rate);
    if (is != want) return "is " + is + ", not " + want;
    // Checked apart from the stream's format, because a chunk can match in codec, size and rate
    // and still have another length.
    if (stream.frames != expected.frames)
        return "holds " + std::to_string(stream.frames) + " frames, not " + std::to_string(expected.frames);
    return std::nullopt;
}
