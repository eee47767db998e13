#pragma once
// Byte strings served as memory files under their names: a storage for packs and files that a
// test, fuzz target or benchmark builds in memory.

#include "Foundation/Storage.h"

#include <map>
#include <string>
#include <vector>

namespace testing_support {

class BytesStorage : public Storage::IStorage {
public:
    void Add(const std::string& name, std::string bytes) { m_Files[name] = std::move(bytes); }
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        auto it = m_Files.find(name);
        return it == m_Files.end() ? nullptr
                                   : new Storage::CMemoryFile(reinterpret_cast<const unsigned char*>(it->second.data()),
                                                              static_cast<int>(it->second.size()));
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

private:
    std::map<std::string, std::string> m_Files;
};

}  // namespace testing_support
