// toolPieceFolder: the one rule by which every tool finds the piece's
// folder, the one that holds its track files (sync_s1.track ...
// sync_s9.track) and data/, whatever the current folder.
//
//   const ToolOption options[] = {{"out", "FILE"}, pieceFolderOption, noTracksOption};
//   ... parseToolCommandLine(tool, help, argc, argv, options, line) ...
//   PieceFolder piece;
//   std::string fault;
//   if (!findPieceFolder(line, piece, fault)) return toolInputError(line.tool, fault);
//   ofSetDataFolder(piece.dataFolder());                 // the music, noise.png
//   if (!line.has("no-tracks"))
//       if (std::optional<std::string> fault = trackFilesFault(piece.path))
//           return toolInputError(line.tool, *fault);    // names the folder or the file
//   for (const std::string& warning : missingTrackFileWarnings(piece.path)) ...
//
// By default the folder is the one the build runs the piece in (for build/
// the project's bin/, for any other build folder its own bin/). The build
// writes its path relative to each tool's own folder, and the tool takes it
// from where its executable is: a tree moved whole keeps working. --piece
// DIR names another folder; a relative DIR, like every path on a command
// line, is taken from the current folder. The piece itself keeps its own
// rule: track files from its working folder, data/ beside itself.
//
// A render with every track at 0 is almost always a folder mistaken, so
// the tools that read track files stop when none is there, unless
// --no-tracks asks for exactly that. A track file that is there but cannot
// be read whole (cut short, a folder, a pipe, a device) stops them too,
// before anything is rendered: the piece would take it for a track of 0
// and render a picture that no one asked for. A file missing is only told.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolCommandLine.h"

// The options, for every tool's table. Each tool's help lists them in its
// own columns, in the same words:
//   --piece DIR   the piece's folder: its track files and data/
//                 (default: the build's, see below)
//   --no-tracks   read no track file: every track gives 0
inline constexpr ToolOption pieceFolderOption{.name = "piece",
                                              .value = "DIR",
                                              .help = "the piece's folder: its track files and data/\n"
                                                      "(default: the build's, see below)"};
inline constexpr ToolOption noTracksOption{.name = "no-tracks", .help = "read no track file: every track gives 0"};
// The paragraph of every tool's help that says where the folder is by
// default.
#define TOOL_PIECE_FOLDER_HELP                                                                                         \
    "The piece's folder, where its track files (sync_s1.track ...\n"                                                   \
    "sync_s9.track) and data/ are, is found from where this tool is, whatever\n"                                       \
    "the current folder: the project's bin/ for a build in build/, the build's\n"                                      \
    "own bin/ for any other. --piece DIR names another.\n"

struct PieceFolder {
    std::string path; // absolute, without a trailing slash

    std::string dataFolder() const { return path + "/data"; }
};

// The folder --piece names, or the build's; fault when --piece names no
// folder ("cannot read DIR: No such file or directory").
bool findPieceFolder(const ToolCommandLine& line, PieceFolder& piece, std::string& fault);
// The same from the tool's name and --piece's value, when it was given.
bool findPieceFolder(const std::string& tool, const std::optional<std::string>& given, PieceFolder& piece,
                     std::string& fault);

// The build's piece folder and the project's track source
// (tracks/sync.tracks), as seen from the tool's executable; tool is its
// name, "capture" or "preview".
std::string buildPieceFolder(const std::string& tool);
std::string projectTrackSource(const std::string& tool);
// capture in the same build tree, for a tool that runs it; "" for a tool
// the table does not know.
std::string buildCapture(const std::string& tool);

// "no track file (sync_s1.track to sync_s9.track) in FOLDER: ..." when the
// folder holds none of them.
std::optional<std::string> noTrackFileFault(const std::string& folder);
// "warning: no sync_s3.track in FOLDER, so s3 gives 0", one for each
// track file that the folder lacks.
std::vector<std::string> missingTrackFileWarnings(const std::string& folder);
// "cannot read FOLDER/sync_s3.track: REASON" for the first track file that
// the folder holds but that cannot be read whole, as toolTracks.h reads it.
std::optional<std::string> unreadableTrackFileFault(const std::string& folder);
// The check of the piece's folder at the start of every run that reads its
// track files: noTrackFileFault, then unreadableTrackFileFault.
std::optional<std::string> trackFilesFault(const std::string& folder);
