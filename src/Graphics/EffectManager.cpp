/*
 * Keeps the single catalogue of effect files and the observers of reloads. The first lookup scans
 * the storage for XML files and reads each header into a record. Lookups by name or by maps then
 * ask the matching record for its effect, which it loads once and shares. Meta effects are copied,
 * evaluated with the manager's Lua host and the bindings, compiled, and cached under the file name
 * and bound values.
 */
#include "Graphics/EffectManager.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Foundation/StorageRead.h"
#include "Graphics/EffectXmlReader.h"
#include "platform/d3dx9/D3DX9Shader.h"
#include "platform/system/Regex.h"

#include <pugixml.hpp>

#include <algorithm>

using platform::system::RegexMatch;

namespace {

EffectManager* g_pEffectManager = nullptr;

}  // namespace

// ---- Observers ---------------------------------------------------------------------------------

EffectUpdateObserver::EffectUpdateObserver()
{
    // GetInstance creates the manager with the main storage if none exists, so an observer can be
    // built before any effect lookup.
    EffectManager::GetInstance(Storage::CMainStorage::Get())->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    EffectManager::GetInstance(Storage::CMainStorage::Get())->RemoveObserver(this);
}

// There is no duplicate check, so an observer added twice is notified twice.
void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer) { m_Observers.push_back(observer); }

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
}

void EffectUpdateManager::NotifyObservers(const Effect* updated)
{
    for (EffectUpdateObserver* observer : m_Observers)
        observer->OnEffectUpdated(updated);
}

// ---- Catalogue records -------------------------------------------------------------------------

EffectFileInfo::EffectFileInfo(Storage::IStorage* storage, CLuaHost* host, std::string fileName)
    : m_pStorage(storage), m_pHost(host), m_FileName(std::move(fileName))
{
}

EffectFileInfo::~EffectFileInfo()
{
    // The file opened by ReadHeader stays open for the record's life. It is closed only here or by
    // the next ReadHeader.
    if (m_pFile)
        m_pStorage->CloseFile(m_pFile);
}

std::string EffectFileInfo::ReadContent()
{
    if (!m_pFile)
        return {};
    const int size = m_pFile->GetSize();
    // No file, a size of zero or less, a file over the shader text limit, or a null data pointer
    // all yield empty content.
    if (size <= 0 || StorageFileTooLarge(m_pFile, m_FileName, platform::d3dx9::kMaxShaderTextBytes))
        return {};
    // The file stays open between reads, so each read starts again from the beginning.
    m_pFile->Seek(0);
    const void* data = m_pFile->GetData(size);
    std::string content = data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
    m_pFile->FreeData();
    return content;
}

void EffectFileInfo::ReadHeader()
{
    // Reopening lets a reload see the current content. Name and condition are cleared first, so a
    // file that fails to parse leaves both empty.
    if (m_pFile)
        m_pStorage->CloseFile(m_pFile);
    m_pFile = m_pStorage->OpenFile(m_FileName);
    m_Name.clear();
    m_Condition.clear();
    const std::string content = ReadContent();
    pugi::xml_document document;
    if (!document.load_buffer(content.data(), content.size()))
        return;
    const pugi::xml_node root = document.first_child();
    m_Name = root.child("Name").text().get();
    for (const pugi::xml_node& texture : root.child("Condition").children("Texture"))
        m_Condition.push_back(texture.text().get());
}

std::shared_ptr<const Effect> EffectFileInfo::GetEffect()
{
    if (m_pEffect)
        return m_pEffect;
    m_pEffect = std::make_shared<Effect>();
    m_pEffect->GetMetaText().SetHost(m_pHost);
    m_pEffect->SetFileName(m_FileName);
    const std::string content = ReadContent();
    // Text with a Lua block becomes an uncompiled meta effect; any other text is read as plain
    // effect XML.
    if (!m_pEffect->LoadMetaEffect(content.data(), content.size())) {
        EffectXmlReader reader;
        reader.ReadEffect(content.data(), content.size(), *m_pEffect);
        if (!reader.GetMessages().empty())
            LogEffectMessages(FormatTemp("Messages on load effect file %s:\n", m_FileName.c_str()), reader.GetMessages());
    }
    return m_pEffect;
}

// ---- Manager -----------------------------------------------------------------------------------

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage)
{
    if (!g_pEffectManager)
        g_pEffectManager = new EffectManager(storage);
    return g_pEffectManager;
}

void EffectManager::DestroyInstance()
{
    delete g_pEffectManager;
    g_pEffectManager = nullptr;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_pStorage(storage)
{
    // The require storage and patterns are global settings, set here and unset in the destructor.
    LuaSetRequireStorage(storage);
    LuaClearRequirePatterns();
    LuaAddRequirePattern("?.lua");
    LuaAddRequirePattern("?");
    m_LuaHost.SetVariableTableName("Variable");
    m_LuaHost.CreateVariableTable();
    RegisterMetaTextFunctions(m_LuaHost);
}

EffectManager::~EffectManager()
{
    m_Compiled.clear();
    m_Catalogue.clear();
    LuaSetRequireStorage(nullptr);
    if (g_pEffectManager == this)
        g_pEffectManager = nullptr;
}

void EffectManager::ScanEffectFiles()
{
    // Marked first, so a storage that cannot list files is not asked again on later lookups.
    m_bScanned = true;
    std::vector<std::string> names;
    if (!m_pStorage || !m_pStorage->FindFiles(".*\\.xml", &names))
        return;
    for (const std::string& name : names) {
        auto record = std::make_unique<EffectFileInfo>(m_pStorage, &m_LuaHost, name);
        // Each record opens and keeps its file, then notes the disk status that
        // UpdateChangedEffectFiles compares.
        record->ReadHeader();
        record->CaptureDiskStatus();
        m_Catalogue.push_back(std::move(record));
    }
}

std::string EscapeRegex(const std::string& text)
{
    static const std::string kSpecial = "\\^$.|?*+()[]{}";
    std::string escaped;
    // A backslash goes before each special character, so "a.b" becomes "a\.b".
    for (char c : text) {
        if (kSpecial.find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::shared_ptr<const Effect> EffectManager::FindEffectForMaps(const std::vector<std::string>& maps,
                                                               const std::string& pattern)
{
    if (!m_bScanned)
        ScanEffectFiles();
    // The template may come from a script: a malformed one finds nothing instead of throwing
    // through the drawing code. The set name is a name and matches only itself.
    try {
        std::vector<std::regex> expressions;
        // With set "Low" and pattern "Water.*" the expressions are "Low\.Water.*" and then
        // "Water.*". Each scans the whole catalogue, so a set match anywhere wins over an earlier
        // plain match.
        if (!m_MaterialSetName.empty())
            expressions.emplace_back(EscapeRegex(m_MaterialSetName) + "\\." + pattern);
        expressions.emplace_back(pattern);
        for (const std::regex& expression : expressions) {
            for (const auto& record : m_Catalogue) {
                const auto& condition = record->GetCondition();
                // The counts must agree and each wanted map must be in the condition, in any
                // order. Maps {Bump, Diffuse} match a condition {Diffuse, Bump}.
                if (condition.size() != maps.size() || !RegexMatch(record->GetName(), expression))
                    continue;
                const bool all = std::all_of(maps.begin(), maps.end(), [&](const std::string& map) {
                    return std::find(condition.begin(), condition.end(), map) != condition.end();
                });
                if (all)
                    return record->GetEffect();
            }
        }
    } catch (const std::regex_error& error) {
        LogPrintf(g_Log, "EffectManager: effect name template \"%s\" is not a valid pattern (%s)\n", pattern.c_str(),
                  error.what());
    }
    return nullptr;
}

std::shared_ptr<const Effect> EffectManager::GetEffect(const std::string& name)
{
    if (!m_bScanned)
        ScanEffectFiles();
    // With set "Low" and name "Water" the exact lookups are "Low.Water", then "Water". With no
    // set, the first is ".Water".
    const std::string qualified = m_MaterialSetName + "." + name;
    for (const std::string* wanted : {&qualified, &name})
        for (const auto& record : m_Catalogue)
            if (record->GetName() == *wanted)
                return record->GetEffect();
    return nullptr;
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_MaterialSetName.empty())
        LogPrintf(g_Log, "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                         "won't be changed.\n");
    // The new name replaces the old one for later lookups, even after the warning.
    m_MaterialSetName = name;
}

EffectManager::CompiledKey EffectManager::MakeCompiledKey(const std::string& fileName,
                                                          const CLuaMetaText::Bindings& bindings)
{
    CompiledKey key{fileName, {}};
    // Unbound entries are left out, and the map orders the rest by name. Bindings Lights to 3 and
    // Fog unbound give the key (file, {Lights: 3}).
    for (const auto& [name, value] : bindings)
        if (value)
            key.second.emplace(name, *value);
    return key;
}

const Effect* EffectManager::FindCompiledMetaEffect(const CompiledKey& key) const
{
    const auto found = m_Compiled.find(key);
    return found == m_Compiled.end() ? nullptr : found->second.get();
}

const Effect* EffectManager::AddCompiledMetaEffect(const CompiledKey& key, const Effect& compiled)
{
    // An existing entry is kept and the passed effect is discarded. The map owns each entry until
    // the destructor clears it, so the returned pointer stays valid until then.
    auto& slot = m_Compiled[key];
    if (!slot)
        slot = std::make_unique<Effect>(compiled);
    return slot.get();
}

const Effect* EffectManager::GetCompiledMetaEffect(const Effect& metaEffect, const CLuaMetaText::Bindings& bindings)
{
    if (!metaEffect.IsMeta())
        return nullptr;
    const CompiledKey key = MakeCompiledKey(metaEffect.GetFileName(), bindings);
    if (const Effect* cached = FindCompiledMetaEffect(key))
        return cached;
    // Working on a copy leaves the shared meta effect untouched. The copy gets the manager's Lua
    // host, and Lua learns the file name before Update evaluates the text with the bindings.
    Effect variant(metaEffect);
    variant.GetMetaText().SetHost(&m_LuaHost);
    LuaSetMetaEffectName(variant.GetFileName());
    variant.GetMetaText().Update(&bindings);
    variant.CompileMetaEffect();
    return AddCompiledMetaEffect(key, variant);
}
