// fxrun: runs one pass of the piece on pictures in files; see fxrun --help.
#include "fxrunCommand.h"
#include "toolFiles.h"

int main(int argc, char** argv) { return toolFinishStdout("fxrun", fxrunMain(argc, argv)); }
