// capture: renders the piece frame by frame; see capture --help.
#include "capture.h"

int main(int argc, char** argv) { return captureMain(argc, argv); }
