// Second process for the Foundation tests.
//   save <generation>   saves the sample settings of that generation
//   saves               saves generations last + 1, last + 2, ... until killed (last: the stored
//                       generation, else 0)
//   as "xdg-open" (argv[0]): writes its arguments, one per line, to $VELLMOOR_OPENER_LOG

#include "Foundation/Node.h"
#include "Foundation/SettingsSample.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (std::filesystem::path(argv[0]).filename() == "xdg-open") {
        const char* log = std::getenv("VELLMOOR_OPENER_LOG");
        std::ofstream out(log ? log : "/dev/null");
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        return 0;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto root = platform::system::RegistryRoot::LocalMachine;
    if (mode == "save" && argc == 3) {
        Node tree;
        settings_sample::Fill(tree, std::atoi(argv[2]));
        return tree.SaveToRegistry(root, settings_sample::kKey) ? 0 : 2;
    }
    if (mode == "saves") {
        int first = 1;
        Node stored;
        if (stored.LoadFromRegistry(root, settings_sample::kKey) && stored.GetValue("ModeWidth").GetInt() > 800)
            first = stored.GetValue("ModeWidth").GetInt() - 800 + 1;
        for (int generation = first;; ++generation) {
            Node tree;
            settings_sample::Fill(tree, generation);
            if (!tree.SaveToRegistry(root, settings_sample::kKey))
                return 2;
        }
    }
    return 64;
}
