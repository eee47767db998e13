// Second program for the module's tests.
//   Started under the renderer's name ("Vellmoor 3D Screensaver.exe"): a stand-in renderer that
//     waits a moment (so a test can see the module wait), then writes its working directory and
//     each argument, one per line, to the file named by $VELLMOOR_TEST_RECORD.
//   settings <key> <file>   writes each setting of the tree stored under HKLM <key> to the file, one
//                           "name=type:value" line each.

#include "Foundation/Node.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    const std::string self = std::filesystem::path(argv[0]).filename().string();
    if (self == "Vellmoor 3D Screensaver.exe") {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const char* record = std::getenv("VELLMOOR_TEST_RECORD");
        if (!record)
            return 3;
        std::ofstream out(record);
        out << std::filesystem::current_path().string() << '\n';
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        return out ? 7 : 2;
    }
    if (argc == 4 && std::string(argv[1]) == "settings") {
        Node tree;
        if (!tree.LoadFromRegistry(platform::system::RegistryRoot::LocalMachine, argv[2]))
            return 1;
        std::FILE* out = std::fopen(argv[3], "w");
        if (!out)
            return 2;
        for (const auto& [name, value] : tree.GetEntries()) {
            switch (value.GetType()) {
            case Node::kTypeInt: std::fprintf(out, "%s=2:%d\n", name.c_str(), value.GetInt()); break;
            case Node::kTypeFloat: std::fprintf(out, "%s=1:%g\n", name.c_str(), value.GetFloat()); break;
            case Node::kTypeString: std::fprintf(out, "%s=3:%s\n", name.c_str(), value.GetString().c_str()); break;
            default: break;
            }
        }
        return std::fclose(out) == 0 ? 0 : 2;
    }
    std::fprintf(stderr, "usage: see the top of saver_test_helper.cpp\n");
    return 64;
}
