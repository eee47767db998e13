/*
 * Builds packs in memory in the stored layout and checks CSSSFileStorage over them. The layout is
 * a u32 index size, then the index: a u16 entry count and, per entry, a u16-prefixed name, a
 * u16-prefixed tag and a u64 record offset. Each record follows as a u32 size and its content. All
 * numbers are little-endian. BytesStorage serves these bytes as memory files and counts open
 * files, so tests can see the pack hand its source file back. The tests cover key naming, reading
 * records in place, rejecting bad or cut-off packs, and mounting a pack from disk through
 * CMainStorage.
 */
#include "Foundation/SSSFileStorage.h"

#include "Foundation/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace Storage;

namespace {

struct PackEntry {
    std::string name;
    std::string tag;
    std::string content;
};

// A pack in the stored layout, with the places of the fields that the corruption cases patch.
struct Pack {
    std::string bytes;
    // Each offset field includes the leading 4-byte index size, so it indexes pack.bytes directly.
    std::vector<std::size_t> offsetFields;  // per entry: where its u64 record offset is
    std::vector<std::size_t> records;       // per entry: where its record (u32 size) starts
};

// Writes the low `width` bytes of value at `at`, least significant first. It overwrites existing
// bytes and never grows the string.
void Put(std::string& bytes, std::size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

void Append(std::string& bytes, uint64_t value, int width)
{
    bytes.append(static_cast<std::size_t>(width), '\0');
    Put(bytes, bytes.size() - static_cast<std::size_t>(width), value, width);
}

Pack WritePack(const std::vector<PackEntry>& entries)
{
    Pack pack;
    std::string index;
    // The entry count is 2 bytes wide.
    Append(index, entries.size(), 2);
    std::vector<std::size_t> offsetsInIndex;
    for (const PackEntry& e : entries) {
        Append(index, e.name.size(), 2);
        index += e.name;
        Append(index, e.tag.size(), 2);
        index += e.tag;
        offsetsInIndex.push_back(index.size());
        // A zero placeholder for the record offset, filled in once the record's place is known.
        Append(index, 0, 8);
    }
    Append(pack.bytes, index.size(), 4);
    pack.bytes += index;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        pack.offsetFields.push_back(4 + offsetsInIndex[i]);
        pack.records.push_back(pack.bytes.size());
        // For a single entry {"A", "GO", "abcdef"}, the index is 2+3+4+8 = 17 bytes. The offset
        // field sits at 4+9 = 13, and the record starts at 4+17 = 21 with its size, followed by
        // the content at 25.
        Put(pack.bytes, pack.offsetFields[i], pack.bytes.size(), 8);
        Append(pack.bytes, entries[i].content.size(), 4);
        pack.bytes += entries[i].content;
    }
    return pack;
}

// Serves byte strings as memory files, as the resource storage would.
struct BytesStorage : IStorage {
    // The memory files point into these strings, so a string must not change while a file opened
    // on it is in use.
    std::map<std::string, std::string> files;
    int open = 0;
    IStorageFile* OpenFile(const std::string& name) override
    {
        auto found = files.find(name);
        if (found == files.end())
            return nullptr;
        ++open;
        return new CMemoryFile(reinterpret_cast<const unsigned char*>(found->second.data()),
                               static_cast<int>(found->second.size()));
    }
    void CloseFile(IStorageFile* file) override
    {
        --open;
        delete file;
    }
    // Listing always fails, since only OpenFile is needed here.
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }
};

// Returns "<null>" when the key is not found; otherwise it returns the record's whole content.
std::string ReadRecord(IStorage& storage, const std::string& key)
{
    IStorageFile* file = storage.OpenFile(key);
    if (!file)
        return "<null>";
    std::string text(static_cast<std::size_t>(file->GetSize()), '\0');
    EXPECT_NE(file->Read(text.data(), file->GetSize()), 0);
    storage.CloseFile(file);
    return text;
}

// Holds two "Gate"/"GO" entries, an unknown tag "TXT" and an empty record "apple".
const std::vector<PackEntry> kScene = {
    {"Gate", "GO", "gate mesh"},  {"Gate", "M", "gate material"}, {"Main", "C", "camera"},
    {"Sun", "L", "light"},        {"Sky", "Env", "environment"},  {"Notes", "TXT", "unknown kind"},
    {"Gate", "GO", "later gate"}, {"apple", "GO", ""},
};

TEST(SSSFileStorage, ServesRecordsUnderNameAndKind)
{
    BytesStorage source;
    source.files["scene.sss"] = WritePack(kScene).bytes;
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Open(&source, "scene.sss"));
    // Tags map to kinds: GO to object, M to material, C to camera, L to light, and Env to
    // environment.
    const std::pair<const char*, const char*> cases[] = {
        {"Gate+object", "later gate"},  // the later of two equal keys wins
        {"Gate+material", "gate material"},
        {"Main+camera", "camera"},
        {"Sun+light", "light"},
        {"Sky+environment", "environment"},
        {"Notes", "unknown kind"},  // an unknown tag: the bare name only
        {"Notes+TXT", "<null>"},
        {"gate+object", "<null>"},  // keys are case-sensitive
        {"Gate", "<null>"},
        {"apple+object", ""},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ReadRecord(pack, key), expected) << key;

    std::vector<std::string> keys;
    EXPECT_TRUE(pack.FindFiles(".*", &keys));
    // The listing is sorted and unique. The duplicate Gate+object appears once, and "apple" sorts
    // after the capitalised keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"Gate+material", "Gate+object", "Main+camera", "Notes",
                                              "Sky+environment", "Sun+light", "apple+object"}));
    keys.clear();
    // The pattern matches regardless of case, unlike OpenFile, and finds both Gate keys.
    EXPECT_TRUE(pack.FindFiles("GATE\\+.*", &keys));
    EXPECT_EQ(keys.size(), 2u);
    // When nothing matches, the result is false, even without a list to fill.
    EXPECT_FALSE(pack.FindFiles("Gate", nullptr));
    EXPECT_EQ(pack.GetFileTime("Gate+object"), 0);
}

TEST(SSSFileStorage, RecordIsAMemoryFileReadInPlace)
{
    BytesStorage source;
    source.files["p"] = WritePack({{"A", "GO", "abcdef"}}).bytes;
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Open(&source, "p"));
    IStorageFile* file = pack.OpenFile("A+object");
    ASSERT_NE(file, nullptr);
    file->Seek(2);
    // After Seek(2), GetData(4) points into the pack bytes at "cdef". Asking for 5 bytes would
    // pass the record's end, so it yields null.
    const void* first = file->GetData(4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(first), 4), "cdef");
    EXPECT_EQ(file->GetData(4), first);  // no copy
    EXPECT_EQ(file->GetData(5), nullptr);
    pack.CloseFile(file);
}

TEST(SSSFileStorage, GivesThePackBackToItsSource)
{
    BytesStorage source;
    source.files["p"] = WritePack(kScene).bytes;
    {
        CSSSFileStorage pack;
        EXPECT_TRUE(pack.Open(&source, "p"));
        EXPECT_EQ(source.open, 1);
        EXPECT_TRUE(pack.Open(&source, "p"));  // a second Open gives the first file back
        EXPECT_EQ(source.open, 1);
    }
    // Destroying the storage closes the pack file in its source.
    EXPECT_EQ(source.open, 0);

    CSSSFileStorage missing;
    EXPECT_FALSE(missing.Open(&source, "absent"));
    // A storage whose Open failed serves and lists nothing.
    EXPECT_EQ(missing.OpenFile("Gate+object"), nullptr);
    EXPECT_FALSE(missing.FindFiles(".*", nullptr));
}

TEST(SSSFileStorage, ZeroEntriesGiveAnEmptyStorage)
{
    BytesStorage source;
    source.files["p"] = WritePack({}).bytes;
    CSSSFileStorage pack;
    EXPECT_TRUE(pack.Open(&source, "p"));
    EXPECT_FALSE(pack.FindFiles(".*", nullptr));
}

TEST(SSSFileStorage, RejectsPacksWhoseIndexOrRecordsLieOutsideTheFile)
{
    const Pack good = WritePack({{"A", "GO", "first"}, {"B", "M", "second"}});
    // The first record starts right after the 4-byte size field and the index.
    const std::size_t indexSize = good.records[0] - 4;
    const std::size_t size = good.bytes.size();
    struct Case {
        const char* what;
        std::function<void(std::string&)> corrupt;
    };
    // Each case breaks one field of a valid two-entry pack. Shrinking the index size by 3 cuts
    // through the last offset field. A count of 3 claims an entry that is not there. Offset 6 is
    // the first name's length. The 5-byte file has a 1-byte index that cannot hold the 2-byte
    // count. A record offset within the last 3 bytes leaves no room for a 4-byte size. An offset
    // of 4 GiB plus a valid offset would look correct if cut to 32 bits. A size of 7 for the last
    // record, whose content "second" is 6 bytes, runs past the end.
    const Case cases[] = {
        {"index size beyond the file", [&](std::string& b) { Put(b, 0, size, 4); }},
        {"index size at its maximum", [&](std::string& b) { Put(b, 0, 0xFFFFFFFFu, 4); }},
        {"entry running past the index", [&](std::string& b) { Put(b, 0, indexSize - 3, 4); }},
        {"more entries than the index holds", [&](std::string& b) { Put(b, 4, 3, 2); }},
        {"name length past the index", [&](std::string& b) { Put(b, 6, 0xFFFF, 2); }},
        {"index without an entry count", [&](std::string& b) { b = std::string("\1\0\0\0\0", 5); }},
        {"record offset beyond the file", [&](std::string& b) { Put(b, good.offsetFields[1], size + 100, 8); }},
        {"record offset in the last 3 bytes", [&](std::string& b) { Put(b, good.offsetFields[1], size - 3, 8); }},
        {"record offset above 4 GiB", [&](std::string& b) { Put(b, good.offsetFields[0], 0x100000000ull + good.records[0], 8); }},
        {"record size beyond the file", [&](std::string& b) { Put(b, good.records[1], 7, 4); }},
        {"record size at its maximum", [&](std::string& b) { Put(b, good.records[0], 0xFFFFFFFFu, 4); }},
        {"empty file", [&](std::string& b) { b.clear(); }},
        {"only part of the index size", [&](std::string& b) { b.resize(3); }},
    };
    for (const Case& c : cases) {
        BytesStorage source;
        std::string bytes = good.bytes;
        c.corrupt(bytes);
        source.files["bad.sss"] = bytes;
        // Reading only the log text after this position makes earlier messages irrelevant.
        const std::size_t logBefore = g_Log.Position();
        CSSSFileStorage pack;
        EXPECT_FALSE(pack.Open(&source, "bad.sss")) << c.what;
        // A rejected pack still returns its source file.
        EXPECT_EQ(source.open, 0) << c.what;
        EXPECT_EQ(pack.OpenFile("A+object"), nullptr) << c.what;
        EXPECT_NE(g_Log.TextSince(logBefore).find("Error: Pack file \"bad.sss\" rejected: "), std::string::npos)
            << c.what;
    }
}

TEST(SSSFileStorage, EveryTruncationIsRejectedAndNoCorruptionCrashes)
{
    const Pack good = WritePack({{"A", "GO", "first"}, {"Bee", "Env", "second"}, {"C", "x", ""}});
    // Every strict prefix fails, down to the last byte of the empty record's size field.
    for (std::size_t length = 0; length < good.bytes.size(); ++length) {
        BytesStorage source;
        source.files["p"] = good.bytes.substr(0, length);
        CSSSFileStorage pack;
        EXPECT_FALSE(pack.Open(&source, "p")) << length;
    }
    // Any single byte of the index and record headers replaced: rejected, or read without
    // reading outside the file (AddressSanitizer watches the index block).
    std::mt19937 random(7);
    for (std::size_t at = 0; at < good.bytes.size(); ++at) {
        // Each byte is tried as 0x00, 0xFF and one random value. The fixed seed repeats the same
        // values on every run.
        for (unsigned value : {0x00u, 0xFFu, static_cast<unsigned>(random() & 0xFF)}) {
            BytesStorage source;
            std::string bytes = good.bytes;
            bytes[at] = static_cast<char>(value);
            source.files["p"] = bytes;
            CSSSFileStorage pack;
            if (!pack.Open(&source, "p"))
                continue;
            std::vector<std::string> keys;
            pack.FindFiles(".*", &keys);
            for (const std::string& key : keys) {
                IStorageFile* file = pack.OpenFile(key);
                ASSERT_NE(file, nullptr) << at;
                // An accepted record never claims more bytes than the whole pack holds.
                EXPECT_LE(file->GetSize(), static_cast<int>(bytes.size()));
                pack.CloseFile(file);
            }
        }
    }
}

TEST(SSSFileStorage, PackOnDiskThroughTheMainStorage)
{
    const fs::path dir = fs::temp_directory_path() / ("vellmoor-pack-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "Data");
    const std::string bytes = WritePack(kScene).bytes;
    std::ofstream(dir / "Data" / "Scene.sss", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    // The directory and pack name given differ in case from the ones on disk, and Open below must
    // still succeed.
    CDiskStorage disk(dir.string() + "\\data");
    CMainStorage* main = CMainStorage::Get();
    main->AddStorage(&disk, true);
    {
        CSSSFileStorage pack;
        ASSERT_TRUE(pack.Open(main, "SCENE.SSS"));
        main->AddStorage(&pack, false);
        EXPECT_EQ(ReadRecord(*main, "Sky+environment"), "environment");
        EXPECT_EQ(ReadRecord(*main, "Greeting.TXT"), "hello from a resource\n");  // resources still first
        IStorageFile* open = main->OpenFile("Main+camera");
        ASSERT_NE(open, nullptr);
        main->RemoveStorage(&pack);  // closes the record still open
        main->CloseFile(open);
    }
    // Removed before `disk` goes out of scope, so the process-wide main storage is not left
    // holding it.
    main->RemoveStorage(&disk);
    fs::remove_all(dir);
}

}  // namespace
