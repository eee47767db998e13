/*
 * Tests the registry store. It covers RegistryTree's text format and lookups, RegistryKey reads
 * and writes per root, batches that become visible only on Commit, and corrupt store files being
 * set aside. It also runs helper processes that are killed in the middle of a write or write at
 * the same time as each other. Each fixture test points the store directory variable at its own
 * scratch directory and routes platform diagnostics into a global string, so a test can require
 * silence or a specific warning.
 */
#include "platform/system/Diagnostics.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "support/ScopedChild.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace platform::system;
using testing_support::ScopedChild;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

namespace {

// Filled through the diagnostic sink; each fixture clears it when it is constructed.
std::string g_Diagnostics;
void CollectDiagnostic(std::string_view line) { g_Diagnostics += line; }

// Every test gets its own store directory and collects the platform's diagnostics.
class RegistryTest : public ::testing::Test {
protected:
    // m_Dir is declared before m_Env, so the directory exists before the variable names it, and
    // the variable is restored before the directory goes away.
    RegistryTest() : m_Env("VELLMOOR_REGISTRY_DIR", m_Dir.Path())
    {
        g_Diagnostics.clear();
        SetDiagnosticSink(CollectDiagnostic);
    }
    // Removes the sink so nothing writes into the global string after the test ends.
    ~RegistryTest() override { SetDiagnosticSink(nullptr); }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    ScratchDir m_Dir;
    ScopedEnv m_Env;
};

TEST(RegistryTree, FileFormatRoundTripsAnyBytesAndRejectsEveryCutOffVersion)
{
    RegistryTree tree;
    RegistryTreeKey& key = tree.CreateKey("Software\\Mosswick\\Vellmoor 3D Screensaver");
    // The explicit length keeps the embedded zero byte that a C string would end at; quote,
    // percent, line breaks, tab and high bytes together exercise every escape the format needs.
    const std::string awkward("quote\" percent% nl\n cr\r tab\t zero\0 high\xc3\xa9 end", 44);
    RegistryTree::SetValue(key, "ModeWidth", 1, "2: 800");
    RegistryTree::SetValue(key, awkward, 3, awkward);
    // An empty value name and four-byte data containing zero bytes also have to survive.
    RegistryTree::SetValue(key, "", 4, std::string("\x01\0\0\0", 4));
    RegistryTree::SetValue(tree.CreateKey("Empty\\Value"), "e", 1, "");

    const std::string text = tree.Serialize();
    RegistryTree parsed;
    std::string error;
    ASSERT_TRUE(parsed.Parse(text, error)) << error;
    // Serialising the parsed tree again gives the same text, so a tree has exactly one written
    // form.
    EXPECT_EQ(parsed.Serialize(), text);
    // Key lookup ignores case.
    const RegistryTreeKey* back = parsed.FindKey("software\\MOSSWICK\\vellmoor 3d screensaver");
    ASSERT_NE(back, nullptr);
    // Values keep their insertion order: the awkward one is second and the four-byte one third.
    ASSERT_EQ(back->values.size(), 3u);
    EXPECT_EQ(back->values[1].name, awkward);
    EXPECT_EQ(back->values[1].data, awkward);
    EXPECT_EQ(back->values[2].data.size(), 4u);

    // Every proper prefix, the empty string included, has to fail, so a file cut off at any byte
    // is never taken for a shorter valid store.
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_FALSE(RegistryTree().Parse(text.substr(0, length), error)) << "prefix of " << length;
    // Each text breaks one rule: an unknown version, a value before any key, an unclosed quote, a
    // percent escape with a non-hex digit, a type that is no number, and text after the end line.
    for (const char* bad : {"VellmoorRegistry 2\nend\n", "VellmoorRegistry 1\nvalue \"a\" 1 \"b\"\nend\n",
                            "VellmoorRegistry 1\nkey \"a\nend\n", "VellmoorRegistry 1\nkey \"a%G1\"\nend\n",
                            "VellmoorRegistry 1\nkey \"a\"\nvalue \"v\" x \"d\"\nend\n",
                            "VellmoorRegistry 1\nend\nkey \"a\"\n"})
        EXPECT_FALSE(RegistryTree().Parse(bad, error)) << bad;
}

TEST_F(RegistryTest, KeysAndValuesIgnoreCaseKeepTypesAndExactBytes)
{
    RegistryKey key;
    ASSERT_TRUE(key.Create(RegistryRoot::LocalMachine, "Software\\Mosswick\\Vellmoor 3D Screensaver"));
    ASSERT_TRUE(key.SetValue("ModeWidth", kRegSz, "2: 800"));
    ASSERT_TRUE(key.SetValue("Count", kRegDword, std::string("\x2a\0\0\0", 4)));
    ASSERT_TRUE(key.SetValue("Guid", kRegBinary, std::string(16, '\x7f')));
    // Writing MODEWIDTH replaces ModeWidth's data but keeps the first spelling and its position.
    ASSERT_TRUE(key.SetValue("MODEWIDTH", kRegSz, "2: 1024"));  // same value, first spelling kept

    RegistryKey other;
    ASSERT_TRUE(other.Open(RegistryRoot::LocalMachine, "SOFTWARE\\mosswick\\VELLMOOR 3D SCREENSAVER"));
    const auto width = other.QueryValue("modewidth");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->name, "ModeWidth");
    EXPECT_EQ(width->type, kRegSz);
    EXPECT_EQ(width->data, "2: 1024");  // exactly the characters: no zero byte added
    // Values come back in creation order: ModeWidth, Count, Guid.
    const std::vector<RegistryValue> values = other.Values();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1].type, kRegDword);
    EXPECT_EQ(values[1].data, std::string("\x2a\0\0\0", 4));
    EXPECT_EQ(values[2].type, kRegBinary);

    // Sub-keys: created parents exist, names come back in their first case, sorted without case.
    RegistryKey software;
    ASSERT_TRUE(software.Open(RegistryRoot::LocalMachine, "software"));
    ASSERT_TRUE(RegistryKey().Create(RegistryRoot::LocalMachine, "Software\\alpha\\deep"));
    // Creating a deep path creates its parents; the two sub-keys are returned in their first
    // spelling and sorted without regard to case, which puts alpha first.
    EXPECT_EQ(software.SubKeyNames(), (std::vector<std::string>{"alpha", "Mosswick"}));

    // The roots are separate stores.
    EXPECT_FALSE(RegistryKey().Open(RegistryRoot::CurrentUser, "Software\\Mosswick"));

    // DeleteValue ignores case and returns false once the value is gone.
    EXPECT_TRUE(other.DeleteValue("COUNT"));
    EXPECT_FALSE(other.DeleteValue("Count"));
    EXPECT_FALSE(other.QueryValue("Count"));

    // Deleting a key takes its sub-keys with it; key still refers to the deleted path, and its
    // writes now fail.
    EXPECT_TRUE(DeleteRegistryKey(RegistryRoot::LocalMachine, "software\\MOSSWICK"));
    EXPECT_FALSE(RegistryKey().Open(RegistryRoot::LocalMachine, "Software\\Mosswick\\Vellmoor 3D Screensaver"));
    EXPECT_FALSE(key.SetValue("Late", kRegSz, "x"));  // its key is gone: nothing is re-created
    EXPECT_EQ(software.SubKeyNames(), std::vector<std::string>{"alpha"});
    // None of the operations above may have produced a diagnostic.
    EXPECT_TRUE(g_Diagnostics.empty()) << g_Diagnostics;
}

TEST_F(RegistryTest, BatchIsInvisibleUntilCommittedAndDroppedWithout)
{
    {
        RegistryBatch batch(RegistryRoot::CurrentUser);
        RegistryKey key;
        ASSERT_TRUE(key.Create(RegistryRoot::CurrentUser, "Batch", &batch));
        ASSERT_TRUE(key.SetValue("a", kRegSz, "1"));
        EXPECT_EQ(key.QueryValue("A")->data, "1");  // seen through the batch
        // Passes if either the key cannot be opened or no store file exists yet, so uncommitted
        // changes reach neither the store nor other readers.
        EXPECT_FALSE(RegistryKey().Open(RegistryRoot::CurrentUser, "Batch") &&
                     std::filesystem::exists(RegistryFilePath(RegistryRoot::CurrentUser)));
    }
    // The batch went out of scope without Commit, so its changes are dropped.
    EXPECT_FALSE(RegistryKey().Open(RegistryRoot::CurrentUser, "Batch"));

    RegistryBatch batch(RegistryRoot::CurrentUser);
    RegistryKey key;
    ASSERT_TRUE(key.Create(RegistryRoot::CurrentUser, "Batch", &batch));
    ASSERT_TRUE(key.SetValue("a", kRegSz, "1"));
    // A batch is bound to the root it was made for; creating a key under another root through it
    // fails.
    EXPECT_FALSE(key.Create(RegistryRoot::LocalMachine, "Batch", &batch));  // a batch holds one root
    ASSERT_TRUE(batch.Commit());
    RegistryKey reader;
    ASSERT_TRUE(reader.Open(RegistryRoot::CurrentUser, "batch"));
    EXPECT_EQ(reader.QueryValue("a")->data, "1");
}

TEST_F(RegistryTest, CorruptStoreReadsEmptyAndIsSetAsideBeforeTheNextWrite)
{
    const std::string file = RegistryFilePath(RegistryRoot::LocalMachine);
    // There is no end line, so this store fails to parse.
    const std::string garbage = "VellmoorRegistry 1\nkey \"Software\\Mosswick\"\nvalue \"Lang\" 1 \"3: en\"\n";  // cut off
    WriteFile(file, garbage);

    // The corrupt store reads as empty and reports "is corrupt" through the diagnostics.
    EXPECT_FALSE(RegistryKey().Open(RegistryRoot::LocalMachine, "Software\\Mosswick"));
    EXPECT_NE(g_Diagnostics.find("is corrupt"), std::string::npos) << g_Diagnostics;

    RegistryKey key;
    ASSERT_TRUE(key.Create(RegistryRoot::LocalMachine, "Software\\Other"));
    ASSERT_TRUE(key.SetValue("v", kRegSz, "new"));
    // The first write afterwards moves the old bytes to file.corrupt before writing a fresh store.
    EXPECT_EQ(ReadFile(file + ".corrupt"), garbage);
    EXPECT_EQ(key.QueryValue("v")->data, "new");

    WriteFile(file, "not a store");
    ASSERT_TRUE(RegistryKey().Create(RegistryRoot::LocalMachine, "Again"));
    EXPECT_EQ(ReadFile(file + ".corrupt"), garbage);  // an earlier copy is never replaced
    // A later corrupt file goes to the next free name with a numeric suffix.
    EXPECT_EQ(ReadFile(file + ".corrupt.1"), "not a store");
}

// The writer commits batches {A = n, B = n}; it is killed at a random moment, several times.
// The store must parse every time, hold A == B, and keep the settings written before it.
TEST_F(RegistryTest, KilledWriterLeavesOldOrNewStoreNeverATornOne)
{
    RegistryKey keep;
    // These 200 values exist before any writer starts and must still be present after every kill.
    ASSERT_TRUE(keep.Create(RegistryRoot::CurrentUser, "Keep"));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(keep.SetValue(std::string("v") + std::to_string(i), kRegSz, std::string(50, 'a' + i % 26)));

    // The fixed seed keeps the pattern of kill delays the same from run to run.
    std::mt19937 random(12345);
    const std::string file = RegistryFilePath(RegistryRoot::CurrentUser);
    long lastSeen = 0;
    // Starts from any counter a previous run left in the store, so the first round waits for
    // progress beyond it.
    if (RegistryKey old; old.Open(RegistryRoot::CurrentUser, "Loop") && old.QueryValue("pA"))
        lastSeen = std::stol(old.QueryValue("pA")->data);  // left by an earlier run in this sandbox
    for (int round = 0; round < 4; ++round) {
        ScopedChild child({PLATFORM_SYSTEM_HELPER, {"batches", "Loop", "p"}, {}});
        ASSERT_TRUE(child.IsRunning());
        // Wait until this writer has committed a batch beyond the last round's (it counts on from
        // the stored value), then let it run on a little.
        RegistryKey loop;
        bool committed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!committed && std::chrono::steady_clock::now() < deadline) {
            committed = loop.Open(RegistryRoot::CurrentUser, "Loop") && loop.QueryValue("pA") &&
                        std::stol(loop.QueryValue("pA")->data) > lastSeen + 1;
            if (!committed)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(committed) << "timed out waiting for round " << round << "'s writer to commit past " << lastSeen;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        ASSERT_TRUE(child.Kill());
        // 128 + 9 shows the writer died of SIGKILL, so it got no chance to finish a write it had
        // started.
        EXPECT_EQ(child.Wait(5000).exitCode, 128 + 9);

        std::string error;
        RegistryTree tree;
        // The file is parsed directly rather than through RegistryKey, so a torn store fails the
        // test instead of being read as empty and set aside.
        ASSERT_TRUE(tree.Parse(ReadFile(file), error)) << error;
        const RegistryTreeKey* loopKey = tree.FindKey("Loop");
        ASSERT_NE(loopKey, nullptr);
        const RegistryValue* a = RegistryTree::FindValue(*loopKey, "pA");
        const RegistryValue* b = RegistryTree::FindValue(*loopKey, "pB");
        ASSERT_TRUE(a && b);
        // A and B are committed in one batch, so equal values show the store holds whole batches
        // only.
        EXPECT_EQ(a->data, b->data);
        EXPECT_GT(std::stol(a->data), lastSeen + 1);
        lastSeen = std::stol(a->data);
        const RegistryTreeKey* keepKey = tree.FindKey("Keep");
        ASSERT_NE(keepKey, nullptr);
        EXPECT_EQ(keepKey->values.size(), 200u);
    }
    EXPECT_GT(lastSeen, 0);
    // No round may have left a corrupt store behind.
    EXPECT_FALSE(std::filesystem::exists(file + ".corrupt"));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    constexpr int kCount = 40;
    // Both writers name the same key in different case and use different value prefixes; all 80
    // values must be present, so neither writer overwrote the other's additions.
    ScopedChild first({PLATFORM_SYSTEM_HELPER, {"values", "Shared", "x", std::to_string(kCount)}, {}});
    ScopedChild second({PLATFORM_SYSTEM_HELPER, {"values", "SHARED", "y", std::to_string(kCount)}, {}});
    ASSERT_TRUE(first.IsRunning() && second.IsRunning());
    EXPECT_EQ(first.Wait(60000).exitCode, 0);
    EXPECT_EQ(second.Wait(60000).exitCode, 0);

    RegistryKey key;
    ASSERT_TRUE(key.Open(RegistryRoot::CurrentUser, "Shared"));
    EXPECT_EQ(key.Values().size(), 2u * kCount);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_TRUE(key.QueryValue(std::string("x") + std::to_string(i))) << i;
        EXPECT_TRUE(key.QueryValue(std::string("y") + std::to_string(i))) << i;
    }
}

}  // namespace
