// preview: the piece in its window with a transport and live reload, for
// authoring; see preview --help.
#include "previewCommand.h"

int main(int argc, char** argv) { return previewMain(argc, argv); }
