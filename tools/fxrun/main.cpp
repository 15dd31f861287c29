// fxrun: runs one pass of the piece on pictures in files; see fxrun --help.
#include "fxrunCommand.h"
#include "toolFiles.h"
#include "toolInterrupt.h"

int main(int argc, char** argv) {
    onInterrupt(InterruptPolicy::removePartialOutput);
    return toolFinishStdout("fxrun", fxrunMain(argc, argv));
}
