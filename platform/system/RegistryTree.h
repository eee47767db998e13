#pragma once
// The registry store's content in memory and its file form. Used by the store (Registry.cpp); kept
// apart so the file form can be tested on its own.
//
// File form (text, one record per line, bytes inside quotes escaped as %XX when they are '"', '%',
// control characters or DEL):
//   VellmoorRegistry 1
//   key "Software\Mosswick\Vellmoor 3D Screensaver"
//   value "ModeWidth" 1 "2: 800"
//   end
// A file that does not follow this form exactly (including a missing "end", i.e. a cut-off file) is
// rejected as a whole.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {

struct RegistryValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;
};

struct RegistryTreeKey {
    std::string path;  // as first written, components joined with '\'
    std::vector<RegistryValue> values;  // in the order first written
};

// ASCII case folding, as key and value names compare.
std::string FoldName(std::string_view name);

// The components of a key path: split at '\', empty components dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);

class RegistryTree {
public:
    RegistryTree();

    // Null when the key does not exist. The root key is the empty path.
    RegistryTreeKey* FindKey(std::string_view path);
    const RegistryTreeKey* FindKey(std::string_view path) const;
    // Creates the key and its missing parents; existing components keep their case.
    RegistryTreeKey& CreateKey(std::string_view path);
    // Removes the key with all its sub-keys; the root cannot be removed.
    bool DeleteKey(std::string_view path);
    // The names of the direct sub-keys, ordered without regard to case.
    std::vector<std::string> SubKeyNames(std::string_view path) const;

    static RegistryValue* FindValue(RegistryTreeKey& key, std::string_view name);
    static const RegistryValue* FindValue(const RegistryTreeKey& key, std::string_view name);
    static void SetValue(RegistryTreeKey& key, std::string_view name, std::uint32_t type, std::string_view data);
    static bool DeleteValue(RegistryTreeKey& key, std::string_view name);

    std::string Serialize() const;
    // Replaces the content with the parsed file; on failure the tree is left empty and error says why.
    bool Parse(std::string_view text, std::string& error);

private:
    std::map<std::string, RegistryTreeKey> m_Keys;  // by folded path
};

}  // namespace platform::system
