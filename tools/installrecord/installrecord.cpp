// installrecord <folder>: records the folder the programs were installed to, as an installer does,
// so that the screen-saver module starts the renderer from there and "Run at startup" can name it.
// `cmake --install` runs it for the installing user (see cmake/Install.cmake).
#include "saver/ModuleNames.h"
#include "saver/Renderer.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: installrecord <installation folder>\n");
        return 2;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(argv[1]), error);
    const std::string renderer = (folder / saver::kRendererFileName).string();
    if (error || !platform::system::IsExecutableFile(renderer)) {
        std::fprintf(stderr, "installrecord: %s is not there: nothing recorded\n", renderer.c_str());
        return 1;
    }
    if (!saver::RecordInstallFolder(folder.string())) {
        std::fprintf(stderr, "installrecord: the registry store %s cannot be written\n",
                     platform::system::RegistryFilePath(platform::system::RegistryRoot::LocalMachine).c_str());
        return 1;
    }
    std::printf("-- Installation folder recorded: %s\n", folder.c_str());
    return 0;
}
