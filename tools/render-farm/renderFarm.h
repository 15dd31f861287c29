// renderFarm: the render-farm tool, which renders the piece as N chunks at
// once with GNU parallel, here or on other machines through ssh, joins the
// chunks' videos without encoding them again, and lays the music over the
// whole once.
//
//   int main(int argc, char** argv) { return renderFarmMain(argc, argv); }
//
// Exit codes as every tool's (toolCommandLine.h): 0 done; 1 a program or
// the capture binary missing, a chunk failed, or the video not written; 2
// a wrong command line, a range that the music does not hold, or a host
// of none of the documented forms; 130 stopped by Ctrl-C, SIGTERM or
// SIGHUP, every chunk ended. Without a video the finished chunks are kept
// in FILE.mp4.chunks/ for the next run (farmChunks.h).
#pragma once

int renderFarmMain(int argc, char** argv);
