#pragma once
// The scene pack storage: a pack file holds named records behind an index at its start. Each record
// is served as a memory file under the key "<name>+<kind word>" ("Gate+object"), or the bare name
// when its kind tag is not one of the known ones.
//
// Layout (little-endian, unpadded): u32 index size N, then N index bytes: u16 entry count, then per
// entry u16 name length, name, u16 tag length, tag, u64 record offset. A record: u32 size S, S bytes.
// A pack whose index or records lie outside the file is rejected as a whole, with a log line.

#include "Foundation/Storage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Storage {

// A pack record, read whole into a block that the file owns.
class CSSSFile : public CMemoryFile {
public:
    CSSSFile(std::unique_ptr<unsigned char[]> data, int size) : CMemoryFile(data.get(), size), m_pBlock(std::move(data)) {}

private:
    std::unique_ptr<unsigned char[]> m_pBlock;
};

class CSSSFileStorage : public IStorage {
public:
    struct Entry {
        std::string name;
        std::string tag;
        uint64_t offset = 0;
    };

    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

    // Opens the pack through the source storage and reads its index. False when the pack cannot be
    // opened or is rejected; the storage is then empty.
    bool Open(IStorage* source, const std::string& name);

    // Exact, case-sensitive key lookup.
    IStorageFile* OpenFile(const std::string& key) override;
    void CloseFile(IStorageFile* file) override;
    // Tests the keys in byte order.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;

    // The kind word of a tag ("GO" gives "object"); empty for an unknown tag.
    static const char* GetKindWord(const std::string& tag);

private:
    bool ReadIndex();
    bool Reject(const std::string& reason);
    void Close();

    IStorageFile* m_pPack = nullptr;
    IStorage* m_pSource = nullptr;
    std::map<std::string, Entry> m_Index;
    std::string m_Name;  // for log lines
};

}  // namespace Storage
