// pieceConstants: the piece's fixed numbers and names, for the piece and for
// every tool that renders it or reads its tracks. There is no configuration:
// changing one here changes the piece. The web build reads the music's name,
// the track set's and its tracks' names from this file too (src/CMakeLists.txt),
// so they keep the one-line forms they have here.
#pragma once

// The size of every pass buffer and of the window the piece asks for.
constexpr int pieceWidth = 1280;
constexpr int pieceHeight = 720;
// Frames a second the window is paced at, and the default of every render.
constexpr int pieceFps = 60;
// Track rows per second of music: the row of time t is t * rowsPerSecond
// (pieceTime.h turns times into rows and back).
constexpr int rowsPerSecond = 16;
// The music, in the piece's data folder; its length is the piece's.
constexpr const char* pieceMusicFile = "music.mp3";
// The track set and its tracks "s1" to "s9", read from the files
// sync_s1.track ... sync_s9.track in the working folder.
constexpr const char* trackSetName = "sync";
constexpr int trackCount = 9;
constexpr const char* trackNames[trackCount] = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"};
