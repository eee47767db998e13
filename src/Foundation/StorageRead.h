#pragma once
// Reading a whole file through the main storage, for loaders that parse from memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Storage {
class IStorageFile;
}

// The file's bytes; empty when no storage has it, it is empty, it is larger than maxBytes or a
// read fails.
std::vector<uint8_t> ReadStorageFile(const std::string& name, size_t maxBytes = 64u << 20);

// True, with a log line that names the file, when an open file is larger than maxBytes: loaders
// ask before they read a byte.
bool StorageFileTooLarge(Storage::IStorageFile* file, const std::string& name, size_t maxBytes);
