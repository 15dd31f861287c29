// Where each tool's build put the piece's folder, the project's track
// source and capture, relative to the tool's own folder; written by the
// build (CMakeLists.txt), read through toolPieceFolder.h (render-farm
// finds the capture it runs by it).
#pragma once

struct ToolPlaces {
    const char* tool;
    const char* pieceFolder;
    const char* trackSource;
    const char* capture;
};

extern const ToolPlaces toolPlaces[4]; // capture, fxrun, preview, render-farm
