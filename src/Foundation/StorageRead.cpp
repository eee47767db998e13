/*
 * Loads a whole asset into memory: ReadStorageFile opens it through the main storage, lets
 * StorageFileTooLarge refuse it by size, reads it from the start in one call and gives it back to
 * the main storage on every path after a successful open.
 */
#include "Foundation/StorageRead.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"

std::vector<uint8_t> ReadStorageFile(const std::string& name, size_t maxBytes)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (file == nullptr)
        return {};
    std::vector<uint8_t> bytes;
    const int size = file->GetSize();
    if (size > 0 && !StorageFileTooLarge(file, name, maxBytes)) {
        bytes.resize(static_cast<size_t>(size));
        file->Seek(0);
        if (!file->Read(bytes.data(), size))
            bytes.clear();
    }
    storage->CloseFile(file);
    return bytes;
}

bool StorageFileTooLarge(Storage::IStorageFile* file, const std::string& name, size_t maxBytes)
{
    const int size = file->GetSize();
    // Sizes of zero or less never count as too large.
    if (size <= 0 || static_cast<size_t>(size) <= maxBytes)
        return false;
    LogPrintf(g_Log, "%s: %d bytes is more than the %zu allowed, not read\n", name.c_str(), size, maxBytes);
    return true;
}
