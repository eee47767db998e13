#pragma once
// The virtual file system: every asset is opened by name through one main storage, which asks the
// program's resources, directories and packs in order. Positions and sizes are signed 32-bit.
//
// Memory files (resources, pack records) never read outside their block: a Read or GetData that
// would run past the end copies or returns what lies inside and reports failure, and a Seek is
// clamped to [0, size].

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Storage {

class IStorageFile {
public:
    virtual int GetSize() = 0;
    // Copies count bytes from the current position and advances. Non-zero when all were copied.
    virtual int Read(void* destination, int count) = 0;
    virtual int Tell() = 0;
    virtual void Seek(int position) = 0;
    // count bytes from the current position as one block, without moving the position. Null when
    // the file cannot give that many.
    virtual const void* GetData(int count) = 0;
    virtual void FreeData() = 0;
    virtual ~IStorageFile() = default;
};

class IStorage {
public:
    // Null when this storage has no such file. The file is given back with CloseFile of the
    // storage that handed it out.
    virtual IStorageFile* OpenFile(const std::string& name) = 0;
    virtual void CloseFile(IStorageFile* file) = 0;
    // Appends the names matching the pattern (ECMAScript, case-insensitive, whole name). list may
    // be null. A malformed pattern throws std::regex_error.
    virtual bool FindFiles(const std::string& pattern, std::vector<std::string>* list) = 0;
    // Modification time in seconds since 1970-01-01 UTC; 0 when unknown.
    virtual int64_t GetFileTime(const std::string& name) { return 0; }
    virtual ~IStorage() = default;
};

// A file on disk, read through a C stream that it owns.
class CDiskFile : public IStorageFile {
public:
    explicit CDiskFile(std::FILE* stream) : m_pStream(stream) {}
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    int GetSize() override;
    // 1 when all count bytes were read; else 0, the position standing where the stream stopped.
    int Read(void* destination, int count) override;
    int Tell() override;
    void Seek(int position) override;
    // A copy of count bytes from the current position, valid until the next GetData, FreeData or
    // the file's destruction. Bytes past the end of the file read as zero.
    const void* GetData(int count) override;
    void FreeData() override;

private:
    std::FILE* m_pStream;
    std::unique_ptr<unsigned char[]> m_pData;
};

// A read-only memory file over a block it does not own (a resource) or owns (a pack record).
class CMemoryFile : public IStorageFile {
public:
    CMemoryFile(const unsigned char* data, int size) : m_pData(data), m_Size(size) {}

    int GetSize() override { return m_Size; }
    int Read(void* destination, int count) override;
    int Tell() override { return m_Position; }
    void Seek(int position) override;
    const void* GetData(int count) override;
    void FreeData() override {}

protected:
    const unsigned char* m_pData;
    int m_Size;
    int m_Position = 0;
};

// One of the program's resources, read in place.
class CResourceFile : public CMemoryFile {
public:
    using CMemoryFile::CMemoryFile;
};

// A directory on disk. Names and the root may use "\" or "/" and ignore case as on Windows.
class CDiskStorage : public IStorage {
public:
    CDiskStorage() = default;
    explicit CDiskStorage(const std::string& root) { SetRoot(root); }

    // Adds a separator when the path does not end with one. An empty root stays empty: names are
    // then taken relative to the current directory.
    void SetRoot(const std::string& path);
    const std::string& GetRoot() const { return m_Root; }

    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    // Lists every entry of the root, "." and ".." included. False when the directory cannot be
    // read; with a null list, true when it can.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;
    // The time of the file named exactly as given, not placed under the root.
    int64_t GetFileTime(const std::string& name) override;

private:
    std::string m_Root;
};

// The program's named resources of the type "RCDATA" (platform/system/Resources.h). Names ignore
// case; "#<digits>" selects a numeric id.
class CResourceStorage : public IStorage {
public:
    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    // Tests the names of all resources of every type: a string name as stored, a numeric id as its
    // digits without "#". The names are gathered once, on the first call.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;

private:
    std::vector<std::string> m_Names;
};

class CMetaStorage : public IStorage {
public:
    IStorageFile* OpenFile(const std::string& name) override;
    // Gives a file back to the storage that opened it; a file that did not come from here is left
    // alone.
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

    CResourceStorage* GetResourceStorage() { return &m_Resources; }

private:
    CMainStorage();

    CResourceStorage m_Resources;
};

}  // namespace Storage
