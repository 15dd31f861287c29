// Draws tracks as an SVG picture: one panel per track over a shared time
// axis in seconds (rows ticked), the curve as the player evaluates it, and
// every key marked by its kind.
//
//   std::string svg = plotTracks(tracks, "sync.tracks");
#pragma once

#include "syncSource.h"

#include <string>
#include <vector>

std::string plotTracks(std::vector<SyncSourceTrack>& tracks, const std::string& title);
