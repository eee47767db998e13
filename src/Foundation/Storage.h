#pragma once
// The virtual file system: every asset is opened by name through one main storage, which asks the
// program's resources, directories and packs in order. Positions and sizes are signed 32-bit.

#include <map>
#include <string>
#include <vector>
#include <cstdint>

namespace Storage {

class IStorageFile {
public:
    virtual int GetSize() = 0;
    // Copies count bytes from the current position and advances. Non-zero when done.
    virtual int Read(void* destination, int count) = 0;
    virtual int Tell() = 0;
    virtual void Seek(int position) = 0;
    // count bytes from the current position as one block, without moving the position.
    virtual const void* GetData(int count) = 0;
    virtual void FreeData() = 0;
    virtual ~IStorageFile() = default;
};

class IStorage {
public:
    virtual IStorageFile* OpenFile(const std::string& name) = 0;
    virtual void CloseFile(IStorageFile* file) = 0;
    // Appends the names matching the pattern (ECMAScript, case-insensitive, whole name). list may
    // be null. A malformed pattern throws std::regex_error.
    virtual bool FindFiles(const std::string& pattern, std::vector<std::string>* list) = 0;
    // Modification time in seconds since 1970-01-01 UTC; 0 when unknown.
    virtual int64_t GetFileTime(const std::string& name) { return 0; }
    virtual ~IStorage() = default;
};

class CMetaStorage : public IStorage {
public:
    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;
    int64_t GetFileTime(const std::string& name) override;

    // In front: asked before all others; else asked last. Storages are not owned.
    void AddStorage(IStorage* storage, bool inFront);
    // Closes the files still open from the storage, then removes it (without destroying it).
    void RemoveStorage(IStorage* storage);

protected:
    std::vector<IStorage*> m_Storages;
    std::map<IStorageFile*, IStorage*> m_OpenFiles;
};

class CMainStorage : public CMetaStorage {
public:
    // The program's single main storage, created on first use with its resource storage.
    static CMainStorage* Get();

private:
    CMainStorage();
};

}  // namespace Storage
