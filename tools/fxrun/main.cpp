// fxrun: runs one pass of the piece on pictures in files; see fxrun --help.
#include "fxrunCommand.h"

int main(int argc, char** argv) { return fxrunMain(argc, argv); }
