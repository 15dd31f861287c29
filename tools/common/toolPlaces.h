// Where each tool's build put the piece's folder and the project's track
// source, relative to the tool's own folder; written by the build
// (CMakeLists.txt), read through toolPieceFolder.h.
#pragma once

struct ToolPlaces {
    const char* tool;
    const char* pieceFolder;
    const char* trackSource;
};

extern const ToolPlaces toolPlaces[4]; // capture, fxrun, preview, render-farm
