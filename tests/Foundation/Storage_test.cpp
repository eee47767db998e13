/*
 * Tests the storage layer: resources opened by name or number, bounds of a memory file, disk
 * lookups that ignore case and separator, the layered main storage and a meta storage that tracks
 * which storage each open file came from. ReadAll and ReadAndClose turn a file into a string, or
 * "<null>" when it cannot be opened, so each test can compare a table of names against expected
 * contents. TempDir gives each test its own directory. CountingStorage records its CloseFile calls
 * so the meta storage tests can see which storage a file was handed back to.
 */
#include "Foundation/Storage.h"

#include "Foundation/NamePattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace Storage;

namespace {

// Sizes the buffer from GetSize and reads that many bytes in one call. A Read that comes up short
// returns 0 (see the memory file test), so the expectation holds only for a file still at its
// start.
std::string ReadAll(IStorageFile* file)
{
    std::string text(static_cast<std::size_t>(file->GetSize()), '\0');
    EXPECT_NE(file->Read(text.data(), file->GetSize()), 0);
    return text;
}

// The "<null>" marker lets one string column in the case tables hold both contents and absence.
// The file is closed through the same storage that opened it.
std::string ReadAndClose(IStorage& storage, const std::string& name)
{
    IStorageFile* file = storage.OpenFile(name);
    if (!file)
        return "<null>";
    std::string text = ReadAll(file);
    storage.CloseFile(file);
    return text;
}

bool Contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// A fresh directory per test, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // The counter keeps names apart within one process, and the random number keeps them apart
        // between processes. Removing first clears anything left at the same path.
        static int count = 0;
        path = fs::temp_directory_path() /
               ("vellmoor-storage-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++count));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    void Write(const std::string& name, const std::string& text) const
    {
        // Creating the parent first allows nested names such as "Data/Textures/Wall.DDS". Binary
        // mode writes the text byte for byte.
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << text;
    }
};

// A storage of fixed names that counts what it destroys.
struct CountingStorage : IStorage {
    std::map<std::string, std::string> files;
    int closed = 0;
    int64_t time = 0;
    // Each open wraps the map entry's own bytes in a new CMemoryFile, so the entry must stay
    // unchanged while that file is open.
    IStorageFile* OpenFile(const std::string& name) override
    {
        auto found = files.find(name);
        if (found == files.end())
            return nullptr;
        return new CMemoryFile(reinterpret_cast<const unsigned char*>(found->second.data()),
                               static_cast<int>(found->second.size()));
    }
    // Counting here is how the meta storage tests prove that a file was, or was not, returned to
    // this storage.
    void CloseFile(IStorageFile* file) override
    {
        ++closed;
        delete file;
    }
    // Follows the contract the tests expect of FindFiles: it returns true when any name matches,
    // the list may be null, and matches are appended.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override
    {
        const std::regex compiled = CompileNamePattern(pattern);
        bool any = false;
        for (const auto& [name, text] : files)
            if (MatchesName(compiled, name)) {
                any = true;
                if (list)
                    list->push_back(name);
            }
        return any;
    }
    // A known name reports the shared time, which may itself be 0; an unknown name reports 0.
    int64_t GetFileTime(const std::string& name) override { return files.count(name) ? time : 0; }
};

TEST(ResourceStorage, OpensRcdataByNameInAnyCaseAndById)
{
    CResourceStorage resources;
    // "#0111" opens the same resource as "#111", so the digits after the number sign are read as a
    // number rather than compared as text.
    const std::pair<const char*, const char*> cases[] = {
        {"Greeting.TXT", "hello from a resource\n"},
        {"greeting.txt", "hello from a resource\n"},
        {"GREETING.TXT", "hello from a resource\n"},
        {"sub\\NESTED.TXT", "nested\n"},
        {"#111", "numbered resource\n"},
        {"#0111", "numbered resource\n"},
        {"111", "<null>"},           // listed under its digits, opened only with the number sign
        {"OTHERTYPE.BIN", "<null>"},  // not of the type RCDATA
        {"greeting", "<null>"},
        {"", "<null>"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ReadAndClose(resources, name), expected) << name;
    // Resources carry no file time.
    EXPECT_EQ(resources.GetFileTime("Greeting.TXT"), 0);
}

TEST(ResourceStorage, FindFilesListsAllTypesWithIdsAsDigits)
{
    CResourceStorage resources;
    std::vector<std::string> list;
    // The pattern is a regular expression matched ignoring case, so ".*\.txt" finds
    // "Greeting.TXT".
    EXPECT_TRUE(resources.FindFiles(".*\\.txt", &list));
    EXPECT_TRUE(Contains(list, "Greeting.TXT"));
    EXPECT_TRUE(Contains(list, "Sub\\Nested.txt"));
    list.clear();
    // Numbered resources are listed by their digits, so "1+" matches "111".
    EXPECT_TRUE(resources.FindFiles("1+", &list));
    EXPECT_TRUE(Contains(list, "111"));
    EXPECT_TRUE(resources.FindFiles("othertype\\.bin", nullptr));
    EXPECT_FALSE(resources.FindFiles("greeting", nullptr));  // a part of a name is no match
    // A pattern that does not compile lets std::regex_error escape FindFiles.
    EXPECT_THROW(resources.FindFiles("(", nullptr), std::regex_error);
}

TEST(MemoryFile, NeverReadsOutsideItsBlock)
{
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    CMemoryFile file(bytes, 5);
    unsigned char out[8] = {};
    EXPECT_NE(file.Read(out, 2), 0);
    EXPECT_EQ(file.Tell(), 2);
    // With 3 bytes left after position 2, GetData(3) points into the block at bytes + 2, while
    // GetData(4) asks for one byte too many and gets null.
    EXPECT_EQ(file.GetData(3), bytes + 2);
    EXPECT_EQ(file.GetData(4), nullptr);
    // The 3 remaining bytes 3, 4, 5 land in out[0..2], and the position moves to the end even
    // though 0 is returned.
    EXPECT_EQ(file.Read(out, 8), 0);  // three bytes left: copied, failure reported
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(file.Tell(), 5);
    EXPECT_EQ(file.Read(out, 1), 0);
    // Seeking clamps to the range 0..5: a seek to 100 stops at 5, and a seek to -3 stops at 0.
    file.Seek(100);
    EXPECT_EQ(file.Tell(), 5);
    file.Seek(-3);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Read(out, -1), 0);
    EXPECT_NE(file.GetData(0), nullptr);
}

TEST(DiskStorage, AcceptsEitherSeparatorAndIgnoresCase)
{
    TempDir dir;
    dir.Write("Data/Textures/Wall.DDS", "wall");
    dir.Write("Data/readme.txt", "read me");
    // The root is given with a backslash and as "DATA" while the directory is "Data", so the root
    // is resolved the same way as the names under it. A name that is a directory ("Textures")
    // opens nothing.
    CDiskStorage disk(dir.path.string() + "\\DATA");
    const std::pair<const char*, const char*> cases[] = {
        {"Textures\\Wall.DDS", "wall"}, {"textures/wall.dds", "wall"}, {"TEXTURES\\WALL.dds", "wall"},
        {"README.TXT", "read me"},     {"missing.txt", "<null>"},     {"Textures", "<null>"},
        {"textures/none/wall.dds", "<null>"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ReadAndClose(disk, name), expected) << name;
}

TEST(DiskStorage, ExactNameWinsOverCaseVariants)
{
    TempDir dir;
    dir.Write("a.txt", "lower");
    dir.Write("A.txt", "upper");
    CDiskStorage disk(dir.path.string());
    EXPECT_EQ(ReadAndClose(disk, "a.txt"), "lower");
    EXPECT_EQ(ReadAndClose(disk, "A.txt"), "upper");
    // Byte order puts 'A' (0x41) before 'a' (0x61), so "A.txt" is the smallest of the two
    // variants.
    EXPECT_EQ(ReadAndClose(disk, "A.TXT"), "upper");  // no exact match: the smallest name, stable
}

TEST(DiskStorage, FileReadsAndCopiesBlocks)
{
    TempDir dir;
    dir.Write("f.bin", "abcdef");
    // A root with a trailing separator is accepted.
    CDiskStorage disk(dir.path.string() + "/");
    IStorageFile* file = disk.OpenFile("F.BIN");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 6);
    file->Seek(2);
    // Position 2 plus 3 bytes gives "cde". Tell stays 2 afterwards, so GetData does not move the
    // position.
    EXPECT_EQ(std::string(static_cast<const char*>(file->GetData(3)), 3), "cde");
    EXPECT_EQ(file->Tell(), 2);
    char out[8] = {};
    EXPECT_EQ(file->Read(out, 8), 0);  // short read
    // The memory file test returns null when a request runs past the end, but this disk file still
    // hands back a block. FreeData releases it before the file is closed.
    EXPECT_NE(file->GetData(10), nullptr);
    file->FreeData();
    disk.CloseFile(file);
}

TEST(DiskStorage, FindFilesMatchesWholeNamesIgnoringCase)
{
    TempDir dir;
    for (const char* name : {"Basic.XML", "water.xml", "water.xml.bak", "notes.txt"})
        dir.Write(name, "x");
    CDiskStorage disk(dir.path.string());
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {".*\\.xml", {"Basic.XML", "water.xml"}},
        {"WATER.*", {"water.xml", "water.xml.bak"}},
        {"xml", {}},
        {".*", {".", "..", "Basic.XML", "notes.txt", "water.xml", "water.xml.bak"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list;
        EXPECT_TRUE(disk.FindFiles(c.pattern, &list)) << c.pattern;
        // Directory order is unspecified, so the list is sorted before comparing.
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, c.expected) << c.pattern;
    }
    EXPECT_TRUE(disk.FindFiles("nothing", nullptr));  // the directory could be read
    CDiskStorage missing(dir.path.string() + "/absent");
    // A root that does not exist cannot be read, so the search fails whatever the pattern.
    EXPECT_FALSE(missing.FindFiles(".*", nullptr));
    EXPECT_THROW(disk.FindFiles("[", nullptr), std::regex_error);
}

TEST(DiskStorage, FileTimeOfTheNameAsGiven)
{
    TempDir dir;
    dir.Write("t.txt", "x");
    // Sets the time two hours back. The check below compares seconds since the epoch from ::time,
    // with 60 seconds of slack.
    fs::last_write_time(dir.path / "t.txt", fs::file_time_type::clock::now() - std::chrono::hours(2));
    CDiskStorage disk(dir.path.string());
    // This name is a full path, not one under the root, and it still resolves with a different
    // case ("T.TXT").
    const int64_t time = disk.GetFileTime(dir.path.string() + "/T.TXT");
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    EXPECT_NEAR(static_cast<double>(time), static_cast<double>(now - 7200), 60.0);
    EXPECT_EQ(disk.GetFileTime("t.txt"), 0);  // not placed under the root
}

TEST(MainStorage, DirectoryInFrontOverridesResourcesAndOneBehindOnlyAdds)
{
    // Get returns the same process-wide object on each call, so anything added here must be
    // removed before the local disks are destroyed.
    CMainStorage* main = CMainStorage::Get();
    ASSERT_EQ(main, CMainStorage::Get());
    TempDir front;
    TempDir behind;
    front.Write("greeting.TXT", "from the front directory");
    behind.Write("GREETING.txt", "from behind");
    behind.Write("Extra.txt", "extra");
    CDiskStorage frontDisk(front.path.string());
    CDiskStorage behindDisk(behind.path.string());

    EXPECT_EQ(ReadAndClose(*main, "Greeting.TXT"), "hello from a resource\n");
    // Added behind, the disk only supplies names the resources lack, so the resource
    // "greeting.txt" still wins.
    main->AddStorage(&behindDisk, false);
    EXPECT_EQ(ReadAndClose(*main, "greeting.txt"), "hello from a resource\n");
    EXPECT_EQ(ReadAndClose(*main, "EXTRA.TXT"), "extra");
    // Added in front, the disk overrides the resource of the same name, while names it lacks, such
    // as "#111", still fall through.
    main->AddStorage(&frontDisk, true);
    EXPECT_EQ(ReadAndClose(*main, "GREETING.TXT"), "from the front directory");
    EXPECT_EQ(ReadAndClose(*main, "#111"), "numbered resource\n");
    EXPECT_NE(main->GetFileTime(front.path.string() + "/greeting.txt"), 0);
    EXPECT_EQ(main->GetFileTime("Greeting.TXT"), 0);

    main->RemoveStorage(&frontDisk);
    main->RemoveStorage(&behindDisk);
    EXPECT_EQ(ReadAndClose(*main, "greeting.txt"), "hello from a resource\n");
    EXPECT_EQ(ReadAndClose(*main, "Extra.txt"), "<null>");
}

// Order of events: a and b come from first, which is in front, and c comes from second. Closing b
// counts 1 for first. Removing first closes a, bringing it to 2. Later closes of a do nothing,
// because a is no longer known. "a" is then served and closed by second (1), and closing c brings
// second to 2.
TEST(MetaStorage, CloseAndRemoveRules)
{
    CountingStorage first, second;
    first.files = {{"a", "first a"}, {"b", "first b"}};
    second.files = {{"a", "second a"}, {"c", "second c"}};
    CMetaStorage meta;
    meta.AddStorage(&second, false);
    meta.AddStorage(&first, true);

    IStorageFile* a = meta.OpenFile("a");
    IStorageFile* c = meta.OpenFile("c");
    IStorageFile* b = meta.OpenFile("b");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(ReadAll(a), "first a");
    EXPECT_EQ(meta.OpenFile("missing"), nullptr);

    CMemoryFile foreign(nullptr, 0);
    meta.CloseFile(&foreign);  // not from here: left alone
    meta.CloseFile(nullptr);
    EXPECT_EQ(first.closed + second.closed, 0);

    meta.CloseFile(b);
    EXPECT_EQ(first.closed, 1);
    meta.CloseFile(b);  // already given back
    EXPECT_EQ(first.closed, 1);

    meta.RemoveStorage(&first);  // closes a, still open from it
    EXPECT_EQ(first.closed, 2);
    meta.CloseFile(a);
    EXPECT_EQ(first.closed, 2);
    EXPECT_EQ(ReadAndClose(meta, "a"), "second a");
    meta.CloseFile(c);
    EXPECT_EQ(second.closed, 2);
}

TEST(MetaStorage, FindFilesConcatenatesAndFileTimeTakesFirstKnown)
{
    CountingStorage first, second, empty;
    first.files = {{"x.fx", ""}, {"y.txt", ""}};
    second.files = {{"X.FX", ""}, {"x.fx", ""}};
    first.time = 0;
    second.time = 42;
    CMetaStorage meta;
    // Order is first, empty, second. An empty storage matches nothing and reports time 0, which
    // must not end the search.
    for (IStorage* s : {static_cast<IStorage*>(&first), static_cast<IStorage*>(&empty), static_cast<IStorage*>(&second)})
        meta.AddStorage(s, false);
    std::vector<std::string> list{"kept"};
    EXPECT_TRUE(meta.FindFiles(".*\\.fx", &list));
    // Results are appended after the existing "kept" in storage order, duplicates are kept, and
    // "X.FX" shows the match ignores case.
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "x.fx", "X.FX", "x.fx"}));
    EXPECT_TRUE(meta.FindFiles("Y\\.TXT", nullptr));
    EXPECT_FALSE(meta.FindFiles("z", nullptr));
    // first knows "x.fx" but reports time 0, so the first nonzero answer, 42 from second, is
    // returned.
    EXPECT_EQ(meta.GetFileTime("x.fx"), 42);
    EXPECT_EQ(meta.GetFileTime("nothing"), 0);
}

}  // namespace
