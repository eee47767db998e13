#pragma once
// Reading scene packs. A pack is one serialized ScenePack::Scene message; the parser takes it from
// memory as one block, or from a storage file through a buffer of at most 10 MiB, chunk by chunk.

#include <string>

namespace Storage {
class IStorageFile;
}

namespace ScenePack {

class Scene;

// Parses size bytes into pack (cleared first; pack may live on an arena). False when the data is
// truncated, malformed, over kMaxPackBytes or misses a required field; what was read before the
// failure stays in pack, because the loader builds it anyway. An empty block is an empty pack.
bool ParsePack(const void* data, int size, Scene* pack);

// ParsePack over the whole file, from its start, streamed (StorageFileInputStream).
bool ParsePackFile(Storage::IStorageFile* file, Scene* pack);

// What the scene loader uses: parses the file, logs "FAILED to parse scene file: %s\n" when that
// fails, then drops what no reader could use without reading outside its data (DropUnsoundItems).
// Returns whether the file parsed; the pack holds only sound items either way.
bool ReadPack(Storage::IStorageFile* file, const std::string& fileName, Scene* pack);

}  // namespace ScenePack
