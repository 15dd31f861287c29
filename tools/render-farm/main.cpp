// render-farm: capture in chunks on several cores or machines; see
// render-farm --help.
#include "renderFarm.h"

int main(int argc, char** argv) { return renderFarmMain(argc, argv); }
