// Second process for the platform tests.
//   batches <key> <prefix>       writes batches {prefix}A = {prefix}B = n for n = last + 1, ... until killed
//                                (last: the {prefix}A already stored, else 0)
//   values <key> <prefix> <n>    writes {prefix}0 .. {prefix}n-1, one committed change each
//   args <file> [arguments...]   writes the working directory and each argument, one per line
//   exit <code>                  exits with the code
//   post <name>                  posts a user message; exits 0 when a listener received it

#include "platform/system/Registry.h"
#include "platform/system/UserMessages.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace platform::system;

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "batches" && argc == 4) {
        const std::string prefix = argv[3];
        long first = 1;
        RegistryKey existing;
        if (existing.Open(RegistryRoot::CurrentUser, argv[2]))
            if (const auto stored = existing.QueryValue(prefix + "A"))
                first = std::atol(stored->data.c_str()) + 1;
        for (long n = first;; ++n) {
            RegistryBatch batch(RegistryRoot::CurrentUser);
            RegistryKey key;
            const std::string text = std::to_string(n);
            if (!key.Create(RegistryRoot::CurrentUser, argv[2], &batch) || !key.SetValue(prefix + "A", kRegSz, text) ||
                !key.SetValue(prefix + "B", kRegSz, text) || !batch.Commit())
                return 2;
        }
    }
    if (mode == "values" && argc == 5) {
        RegistryKey key;
        if (!key.Create(RegistryRoot::CurrentUser, argv[2]))
            return 2;
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i)
            if (!key.SetValue(std::string(argv[3]) + std::to_string(i), kRegSz, std::to_string(i)))
                return 3;
        return 0;
    }
    if (mode == "args" && argc >= 3) {
        std::ofstream out(argv[2]);
        out << std::filesystem::current_path().string() << '\n';
        for (int i = 3; i < argc; ++i)
            out << argv[i] << '\n';
        return out ? 0 : 2;
    }
    if (mode == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (mode == "post" && argc == 3)
        return PostUserMessage(argv[2]) ? 0 : 1;
    std::fprintf(stderr, "usage: see the top of platform_system_helper.cpp\n");
    return 64;
}
