#pragma once
// The settings tree: typed values (float, integer, string, empty) and sub-trees under '/'-separated
// paths. Both programs keep their settings in one; the registry form below is the contract between
// them: under the tree's key, one REG_SZ value per setting holding "1: <%f>", "2: <%i>" or
// "3: <text>", sub-trees as sub-keys of the same name. A plain-text file form exists as well.

#include "platform/system/Registry.h"

#include <cstdint>
#include <map>
#include <string>

class Node {
public:
    enum : std::uint32_t { kTypeNode = 0, kTypeFloat = 1, kTypeInt = 2, kTypeString = 3, kTypeEmpty = 4 };

    // Thrown by GetValue when a path runs through a value that is not a sub-tree.
    class KeyNotFound {};

    // One entry. All fields exist side by side; the type says which one counts. A value does not
    // own its child: the Node holding the entry does.
    class Value {
    public:
        Value() = default;
        Value(int value) : m_iValue(value), m_uType(kTypeInt) {}
        Value(float value) : m_fValue(value), m_uType(kTypeFloat) {}
        Value(std::string value) : m_strValue(std::move(value)), m_uType(kTypeString) {}
        Value(const char* value) : m_strValue(value ? value : ""), m_uType(kTypeString) {}
        Value(Node* child) : m_pChild(child), m_uType(kTypeNode) {}

        std::uint32_t GetType() const { return m_uType; }
        int GetInt() const { return m_uType == kTypeInt ? m_iValue : 0; }
        bool GetBool() const { return m_uType == kTypeInt && m_iValue != 0; }
        float GetFloat() const { return m_uType == kTypeFloat ? m_fValue : 0.0f; }
        std::string GetString() const { return m_uType == kTypeString ? m_strValue : std::string(); }
        Node* GetNode() const { return m_uType == kTypeNode ? m_pChild : nullptr; }

    private:
        Node* m_pChild = nullptr;
        float m_fValue = 0.0f;
        int m_iValue = 0;
        std::string m_strValue;
        std::uint32_t m_uType = kTypeEmpty;
    };

    Node();
    ~Node();  // destroys the sub-trees, depth first
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The value at the path, created (with the sub-trees leading to it) when missing.
    Value& GetValue(const std::string& path);
    // The value at path unless it is empty, else the one at fallback (both created when missing).
    Value& GetValueOr(const std::string& path, const std::string& fallback);
    // Whether the path names an existing sub-tree; creates nothing.
    bool HasBranch(const std::string& path) const;

    // Writes the tree under the key as one change: another process sees all of it or none of it.
    // Nothing already stored is deleted.
    bool SaveToRegistry(platform::system::RegistryRoot root, const std::string& subKey) const;
    // Lays the stored values over the tree: values the store lacks keep their current contents.
    bool LoadFromRegistry(platform::system::RegistryRoot root, const std::string& subKey);

    // The text form: per value a path line, a type line and (types 1-3) a value line. False (and
    // no file written) when a path or string holds a line end, which that form cannot carry.
    bool SaveToFile(const std::string& path) const;
    // False when the file cannot be opened or a record in it is malformed or cut off; what was read
    // before stays in the tree.
    bool LoadFromFile(const std::string& path);

    const std::map<std::string, Value>& GetEntries() const { return m_Entries; }
    bool Uses64BitView() const { return m_bWow64View; }

private:
    bool SaveKey(platform::system::RegistryBatch& batch, platform::system::RegistryRoot root,
                 const std::string& subKey) const;
    bool LoadKey(platform::system::RegistryBatch& batch, platform::system::RegistryRoot root,
                 const std::string& subKey);
    static void Replace(Value& target, Value&& value);
    void SaveText(std::ostream& out, const std::string& prefix) const;
    // The path of the first value whose path or string the text form cannot carry; empty when none.
    std::string FindUnwritableText(const std::string& prefix) const;

    std::map<std::string, Value> m_Entries;
    bool m_bWow64View;
};
