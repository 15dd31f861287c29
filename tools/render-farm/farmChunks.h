// farmChunks: the chunks that a farm which does not finish keeps beside its
// video, and the manifest that says what they were rendered from, so that
// the same command again renders only the chunks still missing.
//
//   const std::string kept = keptFolder(options.out);          // "out/piece.mp4.chunks"
//   std::string manifest, error;
//   if (!chunkManifest({options, all, piece.path, capture}, manifest, error)) fail(error);
//   std::optional<std::string> old = readKeptManifest(kept, error);  // none: no such folder
//   if (old && *old != manifest) say(manifestChange(*old, manifest));
//
// The manifest holds the frames and chunks, whether tracks are read, and a
// hash of each track file, each file of data/ and the capture binary (which
// holds the passes' programs): a chunk rendered from anything else is never
// joined with the others.
#pragma once

#include <optional>
#include <string>

#include "farmOptions.h"
#include "frameRange.h"

struct ManifestSources {
    const FarmOptions& options;
    FrameSpan all;           // the frames of every chunk together
    std::string pieceFolder; // its track files and data/
    std::string capture;     // the binary every chunk runs
};

std::string keptFolder(const std::string& out);
// The chunk's file in a folder of chunks, in the video's container.
std::string chunkFile(const std::string& folder, int chunk, VideoContainer container);
std::string manifestPath(const std::string& folder);

bool chunkManifest(const ManifestSources& sources, std::string& manifest, std::string& error);

// The manifest of the chunks kept in folder; nothing when there is no such
// folder. error (and nothing) when the folder is there but is not one that
// the farm made.
std::optional<std::string> readKeptManifest(const std::string& folder, std::string& error);

// What makes the kept chunks unfit for this run: the first line of the
// manifest that differs, said for a reader.
std::string manifestChange(const std::string& kept, const std::string& now);
