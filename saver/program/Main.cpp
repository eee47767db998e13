// The screen-saver module "Vellmoor 3D Screensaver.scr".

#include "saver/Module.h"

int main(int argc, char** argv)
{
    return saver::ModuleMain(argc, argv);
}
