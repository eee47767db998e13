/*
 * Serves the records of a pack file as memory files. Open asks a source storage for the pack, and
 * ReadIndex reads the whole index block, walks it with a bounds-checked reader and checks each
 * entry's record against the file size before publishing the map of keys; any failure logs a
 * rejection and leaves the index empty. OpenFile looks a key up, checks the record again, copies
 * it into an owned block and hands out a file that CloseFile deletes. The pack stays open through
 * its source until Close or destruction.
 */
#include "Foundation/SSSFileStorage.h"

#include "Foundation/Log.h"
#include "Foundation/NamePattern.h"

#include <cstring>

namespace Storage {
namespace {

// Little-endian: the bytes 01 00 00 00 give 1.
uint32_t LoadU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads the index block front to back; every take checks that the bytes lie inside the block.
class IndexReader {
public:
    IndexReader(const unsigned char* data, std::size_t size) : m_pData(data), m_Size(size) {}

    bool TakeU16(uint16_t& value)
    {
        // m_Position never exceeds m_Size, so the subtraction cannot wrap and gives the bytes
        // left.
        if (m_Size - m_Position < 2)
            return false;
        value = static_cast<uint16_t>(m_pData[m_Position] | m_pData[m_Position + 1] << 8);
        m_Position += 2;
        return true;
    }

    bool TakeU64(uint64_t& value)
    {
        if (m_Size - m_Position < 8)
            return false;
        value = 0;
        // Walks from the last byte to the first, so the first byte ends up lowest: little-endian,
        // as in LoadU32.
        for (int i = 7; i >= 0; --i)
            value = value << 8 | m_pData[m_Position + static_cast<std::size_t>(i)];
        m_Position += 8;
        return true;
    }

    bool TakeText(std::string& text)
    {
        uint16_t length = 0;
        // A length larger than the bytes left fails the take. The whole index is then rejected, so
        // the position having moved past the prefix has no effect.
        if (!TakeU16(length) || m_Size - m_Position < length)
            return false;
        text.assign(reinterpret_cast<const char*>(m_pData + m_Position), length);
        m_Position += length;
        return true;
    }

private:
    const unsigned char* m_pData;
    std::size_t m_Size;
    std::size_t m_Position = 0;
};

}  // namespace

const char* CSSSFileStorage::GetKindWord(const std::string& tag)
{
    static const std::pair<const char*, const char*> kinds[] = {
        {"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"}, {"Env", "environment"},
    };
    for (const auto& [kindTag, word] : kinds)
        if (tag == kindTag)
            return word;
    // An empty word rather than null, so callers can test *kind, as ReadIndex does.
    return "";
}

CSSSFileStorage::~CSSSFileStorage() { Close(); }

void CSSSFileStorage::Close()
{
    // Without a source nothing can close the pack, but the pointer and the index are dropped
    // either way.
    if (m_pPack && m_pSource)
        m_pSource->CloseFile(m_pPack);
    m_pPack = nullptr;
    m_Index.clear();
}

bool CSSSFileStorage::Open(IStorage* source, const std::string& name)
{
    // Close runs before m_pSource is replaced, so an earlier pack is handed back to the storage
    // that opened it.
    Close();
    m_pSource = source;
    m_Name = name;
    m_pPack = source ? source->OpenFile(name) : nullptr;
    if (!m_pPack)
        return false;
    // A rejected index leaves no half-read storage: Close releases the pack and clears the index.
    if (!ReadIndex()) {
        Close();
        return false;
    }
    return true;
}

bool CSSSFileStorage::Reject(const std::string& reason)
{
    LogPrintf(g_Log, "Error: Pack file \"%s\" rejected: %s.\n", m_Name.c_str(), reason.c_str());
    return false;
}

// Every entry and its record must lie inside the file, so a bad pack is refused as a whole at once
// instead of failing record by record later.
bool CSSSFileStorage::ReadIndex()
{
    const int64_t fileSize = m_pPack->GetSize();
    m_pPack->Seek(0);
    unsigned char word[4];
    // The size is tested before the read, and fileSize is then at least 4, so fileSize - 4 below
    // cannot go negative.
    if (fileSize < 4 || !m_pPack->Read(word, 4))
        return Reject("no index size");
    const uint32_t indexSize = LoadU32(word);
    // The index must fit into the bytes after its own size word.
    if (indexSize > fileSize - 4)
        return Reject("index runs past the end of the file");
    std::vector<unsigned char> block(indexSize);
    if (indexSize && !m_pPack->Read(block.data(), static_cast<int>(indexSize)))
        return Reject("index cannot be read");

    IndexReader reader(block.data(), block.size());
    uint16_t count = 0;
    if (!reader.TakeU16(count))
        return Reject("no entry count");
    // The index is built locally and moved into m_Index only after every entry passes, so a
    // rejection partway through leaves the storage empty.
    std::map<std::string, Entry> index;
    for (unsigned i = 0; i < count; ++i) {
        Entry entry;
        if (!reader.TakeText(entry.name) || !reader.TakeText(entry.tag) || !reader.TakeU64(entry.offset))
            return Reject("entry " + std::to_string(i) + " runs past the index");
        // The record's size word must fit: in a 100-byte file the offset may be at most 96.
        if (entry.offset > static_cast<uint64_t>(fileSize - 4))
            return Reject("the record of entry " + std::to_string(i) + " lies outside the file");
        m_pPack->Seek(static_cast<int>(entry.offset));
        if (!m_pPack->Read(word, 4))
            return Reject("the record of entry " + std::to_string(i) + " cannot be read");
        // Then its content must fit: with offset 90 in a 100-byte file the size word spans bytes
        // 90 to 93, so the size may be at most 6.
        if (LoadU32(word) > static_cast<uint64_t>(fileSize) - entry.offset - 4)
            return Reject("the record of entry " + std::to_string(i) + " runs past the end of the file");
        std::string key = entry.name;
        // Name "Gate" with tag "GO" gives the key "Gate+object"; an unknown tag leaves the bare
        // name.
        if (const char* kind = GetKindWord(entry.tag); *kind)
            key = key + "+" + kind;
        index[key] = std::move(entry);  // a later entry of the same key replaces the earlier one
    }
    m_Index = std::move(index);
    return true;
}

IStorageFile* CSSSFileStorage::OpenFile(const std::string& key)
{
    auto found = m_Index.find(key);
    // Also nothing after Close, which drops the pack but keeps no entries anyway.
    if (found == m_Index.end() || !m_pPack)
        return nullptr;
    const int64_t fileSize = m_pPack->GetSize();
    const uint64_t offset = found->second.offset;
    unsigned char word[4];
    m_pPack->Seek(static_cast<int>(offset));
    // Checked again: the index was checked against the file as it was when opened.
    if (offset + 4 > static_cast<uint64_t>(fileSize) || !m_pPack->Read(word, 4) ||
        LoadU32(word) > static_cast<uint64_t>(fileSize) - offset - 4) {
        LogPrintf(g_Log, "Error: Pack file \"%s\": record \"%s\" lies outside the file.\n", m_Name.c_str(), key.c_str());
        return nullptr;
    }
    const int size = static_cast<int>(LoadU32(word));
    // One zero byte past the content, so a text record can be read as a C string.
    auto data = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(size) + 1);
    if (size && !m_pPack->Read(data.get(), size)) {
        LogPrintf(g_Log, "Error: Pack file \"%s\": record \"%s\" cannot be read.\n", m_Name.c_str(), key.c_str());
        return nullptr;
    }
    // The terminator is set explicitly because make_unique_for_overwrite leaves the block
    // uninitialised.
    data[static_cast<std::size_t>(size)] = 0;
    // The caller holds the file until it is passed back to CloseFile, which deletes it and with it
    // the block.
    return new CSSSFile(std::move(data), size);
}

void CSSSFileStorage::CloseFile(IStorageFile* file) { delete file; }

bool CSSSFileStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list)
{
    const std::regex compiled = CompileNamePattern(pattern);
    bool found = false;
    // The map gives keys in byte order. With no list, the first match ends the search, so the call
    // serves as an existence test.
    for (const auto& [key, entry] : m_Index) {
        if (!MatchesName(compiled, key))
            continue;
        found = true;
        if (!list)
            return true;
        list->push_back(key);
    }
    return found;
}

}  // namespace Storage
