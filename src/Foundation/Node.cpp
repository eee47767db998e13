#include "Foundation/Node.h"

#include "Foundation/Log.h"
#include "Foundation/SettingsEncoding.h"
#include "Foundation/SysUtils.h"
#include "platform/system/DiskFiles.h"

#include <fstream>
#include <sstream>

using platform::system::RegistryBatch;
using platform::system::RegistryKey;
using platform::system::RegistryRoot;
using platform::system::RegistryValue;

Node::Node() : m_bWow64View(IsWow64()) {}

Node::~Node()
{
    for (auto& [key, value] : m_Entries)
        if (value.GetType() == kTypeNode)
            delete value.GetNode();
}

// Loads replace whatever the tree held; a sub-tree replaced that way is destroyed with it.
void Node::Replace(Value& target, Value&& value)
{
    if (&target == &value)
        return;
    Node* old = target.GetNode();
    target = std::move(value);
    delete old;
}

Node::Value& Node::GetValue(const std::string& path)
{
    const std::size_t slash = path.find('/');
    const std::string step = path.substr(0, slash);
    auto it = m_Entries.find(step);
    if (slash == std::string::npos)
        return it != m_Entries.end() ? it->second : m_Entries[step];
    const std::string rest = path.substr(slash + 1);
    if (it == m_Entries.end()) {
        Node* child = new Node;
        m_Entries[step] = Value(child);
        return child->GetValue(rest);
    }
    if (it->second.GetType() != kTypeNode)
        throw KeyNotFound();
    return it->second.GetNode()->GetValue(rest);
}

Node::Value& Node::GetValueOr(const std::string& path, const std::string& fallback)
{
    Value& value = GetValue(path);
    return value.GetType() != kTypeEmpty ? value : GetValue(fallback);
}

bool Node::HasBranch(const std::string& path) const
{
    const std::size_t slash = path.find('/');
    auto it = m_Entries.find(path.substr(0, slash));
    if (it == m_Entries.end() || it->second.GetType() != kTypeNode)
        return false;
    return slash == std::string::npos || it->second.GetNode()->HasBranch(path.substr(slash + 1));
}

bool Node::SaveToRegistry(RegistryRoot root, const std::string& subKey) const
{
    // One batch for the whole tree: a writer killed half-way leaves the previous settings whole,
    // and a reader never sees half of a save.
    RegistryBatch batch(root);
    return batch.IsValid() && SaveKey(batch, root, subKey) && batch.Commit();
}

bool Node::SaveKey(RegistryBatch& batch, RegistryRoot root, const std::string& subKey) const
{
    RegistryKey key;
    if (!key.Create(root, subKey, &batch))
        return false;
    for (const auto& [name, value] : m_Entries) {
        bool stored = true;
        switch (value.GetType()) {
        case kTypeNode:
            stored = value.GetNode()->SaveKey(batch, root, subKey + "\\" + name);
            break;
        case kTypeFloat:
        case kTypeInt:
            stored = key.SetValue(name, platform::system::kRegSz, EncodeSetting(value));
            break;
        case kTypeString:
            if (!value.GetString().empty())
                stored = key.SetValue(name, platform::system::kRegSz, EncodeSetting(value));
            break;
        default:
            break;
        }
        if (!stored)
            return false;
    }
    return key.Flush();
}

bool Node::LoadFromRegistry(RegistryRoot root, const std::string& subKey)
{
    // Read under the store's lock so the tree comes from one state of the store, not from two saves.
    RegistryBatch snapshot(root);
    return snapshot.IsValid() && LoadKey(snapshot, root, subKey);
}

bool Node::LoadKey(RegistryBatch& batch, RegistryRoot root, const std::string& subKey)
{
    RegistryKey key;
    if (!key.Open(root, subKey, &batch))
        return false;
    try {
        for (const std::string& name : key.SubKeyNames()) {
            if (!HasBranch(name)) {
                Value& slot = GetValue(name);  // may throw: nothing allocated yet
                Replace(slot, Value(new Node));
            }
            if (!GetValue(name).GetNode()->LoadKey(batch, root, subKey + "\\" + name))
                return false;
        }
    } catch (const KeyNotFound&) {
        LogPrintf(g_Log, "Settings key under %s has a name that runs through a value; load stopped\n", subKey.c_str());
        return false;
    }
    for (const RegistryValue& stored : key.Values()) {
        Value value;
        if (!DecodeSetting(stored.data, value))
            continue;
        try {
            Replace(GetValue(stored.name), std::move(value));
        } catch (const KeyNotFound&) {
            LogPrintf(g_Log, "Skipped setting %s\\%s: its name runs through a value\n", subKey.c_str(), stored.name.c_str());
        }
    }
    return true;
}

void Node::SaveText(std::ostream& out, const std::string& prefix) const
{
    for (const auto& [name, value] : m_Entries) {
        const std::string path = prefix + name;
        if (value.GetType() == kTypeNode) {
            value.GetNode()->SaveText(out, path + "/");
            continue;
        }
        out << path << '\n' << value.GetType() << '\n';
        if (value.GetType() == kTypeFloat)
            out << value.GetFloat() << '\n';
        else if (value.GetType() == kTypeInt)
            out << value.GetInt() << '\n';
        else if (value.GetType() == kTypeString)
            out << value.GetString() << '\n';
    }
}

namespace {

// The text form holds one line per path and per value: a line feed inside either, or a carriage
// return at its end (taken for part of a "\r\n" line end), does not read back.
bool HasNoTextForm(const std::string& text)
{
    return text.find('\n') != std::string::npos || (!text.empty() && text.back() == '\r');
}

}  // namespace

// A playlist, for one, keeps one path per line in a single string.
std::string Node::FindUnwritableText(const std::string& prefix) const
{
    for (const auto& [name, value] : m_Entries) {
        const std::string path = prefix + name;
        if (value.GetType() == kTypeNode) {
            if (std::string found = value.GetNode()->FindUnwritableText(path + "/"); !found.empty())
                return found;
        } else if (HasNoTextForm(path) || (value.GetType() == kTypeString && HasNoTextForm(value.GetString()))) {
            return path;
        }
    }
    return {};
}

bool Node::SaveToFile(const std::string& path) const
{
    // Checked before the file is opened, so an existing file is not cut short.
    if (const std::string unwritable = FindUnwritableText(""); !unwritable.empty()) {
        LogPrintf(g_Log, "FAILED to write settings file %s: the line end in setting \"%s\" has no text form\n",
                  path.c_str(), unwritable.c_str());
        return false;
    }
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file)
        return false;
    file.imbue(std::locale::classic());  // the same text whatever locale the program set
    SaveText(file, "");
    file.close();
    return !file.fail();
}

bool Node::LoadFromFile(const std::string& path)
{
    // A directory opens as a stream here and reads as an empty file; it is no settings file.
    if (platform::system::IsDirectory(path))
        return false;
    std::ifstream file(path);
    if (!file)
        return false;
    SettingsTextReader reader(file);
    std::string valuePath;
    Value value;
    bool ok = true;
    for (;;) {
        const SettingsTextReader::Result result = reader.Next(valuePath, value);
        if (result == SettingsTextReader::Result::End)
            break;
        if (result == SettingsTextReader::Result::Malformed) {
            LogPrintf(g_Log, "FAILED to read settings file %s: %s\n", path.c_str(), reader.GetError().c_str());
            return false;
        }
        try {
            Value& target = GetValue(valuePath);
            if (value.GetType() == kTypeFloat || value.GetType() == kTypeInt || value.GetType() == kTypeString)
                Replace(target, std::move(value));
        } catch (const KeyNotFound&) {
            LogPrintf(g_Log, "Skipped setting %s of %s: its path runs through a value\n", valuePath.c_str(), path.c_str());
            ok = false;
        }
    }
    return ok;
}
