// toolTracks: track files as the tools read them, and the values the piece
// takes from them at a time.
//
//   std::vector<SyncKey> keys;
//   std::string fault;
//   if (!readAnyTrackFile("curve.bin", keys, fault)) return toolInputError(tool, fault);
//
//   std::array<float, trackCount> values{};  // s1 to s9
//   std::array<bool, trackCount> wanted;  wanted.fill(true);
//   if (!readPieceTrackValues("bin", 12.5f, wanted, values, fault)) ...
//
// Files are read by the piece's own loader, so what a tool shows is what the
// piece sees; faults read "cannot read PATH: REASON".
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pieceConstants.h"
#include "sync.h"

// A track file of any name.
bool readAnyTrackFile(const std::string& path, std::vector<SyncKey>& keys, std::string& fault);

// The wanted ones of s1 to s9 from folder/sync_s1.track ... sync_s9.track at
// the time, as the piece takes them (pieceTrackValue in sync.h); the others
// are left as they are. Every wanted file must be a complete track file.
bool readPieceTrackValues(const std::string& folder, float seconds, const std::array<bool, trackCount>& wanted,
                          std::array<float, trackCount>& values, std::string& fault);
