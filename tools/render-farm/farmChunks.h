// farmChunks: the chunks that a farm which does not finish keeps beside its
// video, and the manifest that says what they were rendered from, so that
// the same command again renders only the chunks still missing.
//
//   const std::string kept = keptFolder(options.out);          // "out/piece.mp4.chunks"
//   std::string manifest, error;
//   if (!chunkManifest({options, all, piece.path, capture}, manifest, error)) fail(error);
//   std::optional<std::string> old = readKeptManifest(kept, error);  // none: no such folder
//   if (old && *old != manifest) say(manifestChange(*old, manifest, "the kept chunks"));
//
// The manifest is capture's (renderManifest.h): the settings of a chunk's
// capture and the chunk count, and the SHA-256 of each track file, each file
// of data/, each pass's program and the capture binary the chunks run: a
// chunk rendered from anything else is never joined with the others. The
// kept folder's copy adds a line "chunk K SHA256" after its title for each
// chunk as it is kept, the digest of its whole file, so that a chunk put there by anything
// but the farm is never taken for one of its own:
//
//   KeptManifest kept;
//   if (std::optional<std::string> bad = readKeptChunks(*old, options.chunks, kept)) say(*bad);
//   if (std::optional<std::string> fault = keptChunkFault(file, kept.digests[k], expected)) render(k);
#pragma once

#include <map>
#include <optional>
#include <string>

#include "captureOptions.h"
#include "farmOptions.h"
#include "frameRange.h"

struct ManifestSources {
    const FarmOptions& options;
    FrameSpan all;           // the frames of every chunk together
    std::string pieceFolder; // its track files and data/
    std::string capture;     // the binary every chunk runs
};

std::string keptFolder(const std::string& out);

// The kept folder held by one farm at a time: two farms writing the same
// video share it, and one would join, replace or remove the other's chunks.
// take() makes the folder when there is none and waits, saying so once, for
// the farm that holds it; it gives up with false when stop() turns true. A
// lock on a folder that its holder removed meanwhile is taken again on the
// folder made anew. Released, the folder goes too if it is the farm's own
// and empty.
class KeptFolderLock {
public:
    KeptFolderLock() = default;
    KeptFolderLock(const KeptFolderLock&) = delete;
    KeptFolderLock& operator=(const KeptFolderLock&) = delete;
    ~KeptFolderLock();
    bool take(const std::string& folder, bool (*stop)(), std::string& error);
    // Whether take() made the folder, which then holds nothing yet.
    bool madeIt() const { return made; }
    // The folder is the farm's own (made by it or holding its manifest), so
    // that it may go when empty; one that is not is left as it was.
    void ownFolder() { owned = true; }

private:
    std::string path;
    int fd = -1;
    bool made = false, owned = false;
};
// The chunk's file in a folder of chunks, in the video's container.
std::string chunkFile(const std::string& folder, int chunk, VideoContainer container);
std::string manifestPath(const std::string& folder);

// A chunk's capture as the farm runs it, for capture's own checks of the
// range and its settings in the manifest.
CaptureOptions chunkCapture(const FarmOptions& options);

bool chunkManifest(const ManifestSources& sources, std::string& manifest, std::string& error);

// The manifest of the chunks kept in folder; nothing when there is no such
// folder. error (and nothing) when the folder is there but is not one that
// the farm made.
std::optional<std::string> readKeptManifest(const std::string& folder, std::string& error);

// The kept folder's manifest: the chunks' manifest (chunkManifest) and the
// digest of each chunk kept, by its number.
struct KeptManifest {
    std::string sources;
    std::map<int, std::string> digests;
};
// Reads the chunk lines of text into kept, and the rest as its sources;
// why not when a chunk line is not one the farm writes (a chunk of no
// number from 1 to chunks, one twice, a digest that is not 64 hex digits).
std::optional<std::string> readKeptChunks(const std::string& text, int chunks, KeptManifest& kept);
std::string keptManifestText(const KeptManifest& kept);

// What a chunk of this run's settings holds: ffprobe's names and counts.
struct ChunkExpectation {
    std::string codec, pixFmt, rate;
    int width = 0, height = 0;
    int64_t frames = 0;
};
ChunkExpectation expectedChunk(const FarmOptions& options, int64_t frames);

// The SHA-256 of a regular file, read through a descriptor that follows no
// link and waits on no pipe; false with why when it is not one.
bool regularFileDigest(const std::string& path, std::string& digest, std::string& error);

// Nothing when the chunk at path is the one the farm kept (a regular file
// with the digest the manifest holds for it; none: the farm kept none)
// and holds what the settings say; else why not, as "is a link, not a
// regular file".
std::optional<std::string> keptChunkFault(const std::string& path, const std::optional<std::string>& digest,
                                          const ChunkExpectation& expected);
