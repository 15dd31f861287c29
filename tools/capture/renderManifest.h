// renderManifest: what kept work (capture's frames in a folder, the farm's
// chunks) was rendered from, so that a later run adds to it only work of
// the very same kind.
//
//   RenderSources sources{"capture frames 2", renderSettings(options, mine), piece.path, !options.noTracks};
//   std::string manifest, error;
//   if (!makeManifest(sources, manifest, error)) fail(error);
//   std::optional<std::string> kept = readManifest(folder + "/frames.manifest", "capture frames 2", error);
//   if (kept && *kept != manifest) fail(manifestChange(*kept, manifest, "the kept frames"));
//
// A manifest is a few lines of text: its title, each setting as given
// (renderSettings), then the SHA-256 (toolHash.h) of every track file
// (or "none" for one that is not there, so that one added later counts),
// of every file of the piece's data/, of each pass's program texts and of
// the capture binary that renders. Two runs whose manifests are equal
// render the same pixels into the same bytes; any line that differs names
// what changed.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// One setting that changes the pixels or their encoding: its name and its
// value as text, "fps" "60".
using RenderSetting = std::pair<std::string, std::string>;

struct RenderSources {
    std::string title;                   // the manifest's first line, its kind and format
    std::vector<RenderSetting> settings; // in a fixed order
    std::string pieceFolder;             // its track files and data/
    bool readsTracks = true;             // false: --no-tracks, no track file hashed
    std::string renderer;                // the binary that renders; empty: this process's own
};

bool makeManifest(const RenderSources& sources, std::string& manifest, std::string& error);

// The manifest at path; nothing, with error empty, when there is no file;
// nothing with error when it is not one of title's kind.
std::optional<std::string> readManifest(const std::string& path, const std::string& title, std::string& error);

// Why kept work is unfit for this run: the first line of this run's
// manifest that the kept one lacks, said for a reader about what, as "the
// kept frames": "sync_s3.track has changed since the kept frames were
// rendered", "the kept frames were rendered with fps 10, this run has fps
// 12".
std::string manifestChange(const std::string& kept, const std::string& now, const std::string& what);
