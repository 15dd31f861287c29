// render-farm: capture in chunks on several cores or machines; see
// render-farm --help.
#include "renderFarm.h"
#include "toolFiles.h"

int main(int argc, char** argv) { return toolFinishStdout("render-farm", renderFarmMain(argc, argv)); }
