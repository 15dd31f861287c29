// renderFarm: the render-farm tool, which renders the piece as N chunks at
// once with GNU parallel, here or on other machines through ssh, joins the
// chunks' videos without encoding them again, and lays the music over the
// whole once.
//
//   int main(int argc, char** argv) { return renderFarmMain(argc, argv); }
//
// Exit codes as every tool's (toolCommandLine.h): 0 done; 1 a program or
// the capture binary missing, a chunk failed, or the video not written; 2
// a wrong command line; 130 stopped by Ctrl-C or SIGTERM, every chunk
// stopped and nothing written.
#pragma once

int renderFarmMain(int argc, char** argv);
