#pragma once
// The single catalogue of effect files: every ".xml" file of the main storage, known by the name
// and condition of its header until a lookup loads it. Loaded effects are shared read-only; users
// copy them. Meta effects are evaluated and compiled per set of bound values into a cache.

#include "Graphics/Effect.h"
#include "Utils/Lua/LuaHost.h"
#include "platform/system/DiskFiles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Storage {
class IStorage;
class IStorageFile;
}  // namespace Storage

class EffectUpdateObserver {
public:
    // Registers with the effect manager (created with the main storage when there is none).
    EffectUpdateObserver();
    virtual ~EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&) = delete;
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) = delete;

    virtual void OnEffectUpdated(const Effect* updated) = 0;
};

class EffectUpdateManager {
public:
    virtual void AddObserver(EffectUpdateObserver* observer);
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    virtual void NotifyObservers(const Effect* updated);

    const std::vector<EffectUpdateObserver*>& GetObservers() const { return m_Observers; }

protected:
    ~EffectUpdateManager() = default;

private:
    std::vector<EffectUpdateObserver*> m_Observers;
};

class EffectFileInfo {
public:
    EffectFileInfo(Storage::IStorage* storage, CLuaHost* host, std::string fileName);
    ~EffectFileInfo();
    EffectFileInfo(const EffectFileInfo&) = delete;
    EffectFileInfo& operator=(const EffectFileInfo&) = delete;

    // Opens the file and reads its Name and Condition; a file that does not parse gets neither.
    void ReadHeader();
    // Loads the effect on first use (a meta effect stays uncompiled).
    std::shared_ptr<const Effect> GetEffect();

    const std::string& GetFileName() const { return m_FileName; }
    const std::string& GetName() const { return m_Name; }
    const std::vector<std::string>& GetCondition() const { return m_Condition; }
    bool IsLoaded() const { return m_pEffect != nullptr; }

    // Diagnostics (EffectDiagnostics.cpp). The status of the disk file of the record's name as
    // the record was built; records of resources have none.
    void CaptureDiskStatus();
    bool HasDiskStatus() const { return m_bOnDisk; }
    // Reads the disk status again: true when the file's modification time changed. A file that
    // cannot be examined changes nothing (logged once until it can be again).
    bool CheckDiskChange();
    // Re-reads the header and loads the effect anew, unless the file cannot be read or parsed:
    // then the loaded effect stays (logged once until it parses again) and null is returned.
    std::shared_ptr<const Effect> Reload();

private:
    std::string ReadContent();

    Storage::IStorage* m_pStorage;
    Storage::IStorageFile* m_pFile = nullptr;
    CLuaHost* m_pHost;
    std::string m_FileName;
    std::string m_Name;
    std::vector<std::string> m_Condition;
    std::shared_ptr<Effect> m_pEffect;
    platform::system::FileStatus m_DiskStatus;
    bool m_bOnDisk = false;
    bool m_bDiskProblemLogged = false;
};

class EffectManager final : public EffectUpdateManager {
public:
    // File name and the values bound when a meta effect was compiled.
    using CompiledKey = std::pair<std::string, std::map<std::string, int32_t>>;

    // The first call creates the manager with the storage; later calls ignore the argument.
    static EffectManager* GetInstance(Storage::IStorage* storage);
    // At shutdown; a later GetInstance creates a fresh, empty manager.
    static void DestroyInstance();

    // The first effect whose name matches "<set>\.<pattern>", else "<pattern>", and whose
    // condition holds exactly the given maps. A malformed pattern is logged and finds nothing.
    std::shared_ptr<const Effect> FindEffectForMaps(const std::vector<std::string>& maps, const std::string& pattern);
    // "<set>.<name>" first, then "<name>".
    std::shared_ptr<const Effect> GetEffect(const std::string& name);
    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_MaterialSetName; }

    CLuaHost& GetLuaHost() { return m_LuaHost; }

    // The compiled-meta-effect cache. The key holds the values of the bindings that point somewhere.
    static CompiledKey MakeCompiledKey(const std::string& fileName, const CLuaMetaText::Bindings& bindings);
    const Effect* FindCompiledMetaEffect(const CompiledKey& key) const;
    // Stores a copy of the compiled effect (an entry of that key stays) and returns the cached one.
    const Effect* AddCompiledMetaEffect(const CompiledKey& key, const Effect& compiled);
    // Evaluates a copy of the meta effect with the bindings and returns the compiled effect for
    // its values from the cache, compiling it on the first request. The given effect is unchanged.
    // Null for an effect that is not a meta effect.
    const Effect* GetCompiledMetaEffect(const Effect& metaEffect, const CLuaMetaText::Bindings& bindings);
    size_t GetCompiledCount() const { return m_Compiled.size(); }

    const std::vector<std::unique_ptr<EffectFileInfo>>& GetCatalogue() const { return m_Catalogue; }
    bool IsScanned() const { return m_bScanned; }
    // Diagnostics (EffectDiagnostics.cpp): reloads the effects whose disk files changed since the
    // last look and tells the observers about each.
    void UpdateChangedEffectFiles();

    ~EffectManager();

private:
    explicit EffectManager(Storage::IStorage* storage);
    void ScanEffectFiles();

    std::vector<std::unique_ptr<EffectFileInfo>> m_Catalogue;
    bool m_bScanned = false;
    Storage::IStorage* m_pStorage;
    CLuaHost m_LuaHost;
    std::map<CompiledKey, std::unique_ptr<Effect>> m_Compiled;
    std::string m_MaterialSetName;
};

// Regular-expression text that matches the name literally.
std::string EscapeRegex(const std::string& text);
