/*
 * Exercises Node, a tree of named values reached by slash-separated paths. It covers path creation
 * and lookup, default values, the registry encoding, the line-based text file, and loading a tree
 * that another process wrote. Dump turns a tree into its saved text so two trees can be compared
 * as strings. Registry tests use NodeRegistryTest, which points VELLMOOR_REGISTRY_DIR at a scratch
 * directory for each test. Stored values are texts of the form "type: data", where 1 is float, 2
 * is int and 3 is string. Sub-branches become sub-keys.
 */
#include "Foundation/Node.h"
#include "Foundation/SettingsSample.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "support/ScopedChild.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using platform::system::RegistryKey;
using platform::system::RegistryRoot;
using testing_support::ScopedChild;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

namespace {

// The tree in its text form: equal text, equal trees.
std::string Dump(const Node& tree)
{
    // Every call saves into its own scratch directory, so two Dumps never share a file.
    ScratchDir dir;
    EXPECT_TRUE(tree.SaveToFile(dir / "dump.txt"));
    std::ifstream file(dir / "dump.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class NodeRegistryTest : public ::testing::Test {
protected:
    static constexpr RegistryRoot kRoot = RegistryRoot::LocalMachine;
    static constexpr const char* kKey = "Software\\Test";

    // Raw values as another writer might have left them.
    static void Store(const std::string& name, const std::string& data, std::uint32_t type = platform::system::kRegSz)
    {
        RegistryKey key;
        ASSERT_TRUE(key.Create(kRoot, kKey));
        ASSERT_TRUE(key.SetValue(name, type, data));
    }

    ScratchDir m_Dir;
    // This member is declared after m_Dir, so m_Dir is built first and its path exists when the
    // variable is set.
    ScopedEnv m_Env{"VELLMOOR_REGISTRY_DIR", m_Dir.Path()};
};

TEST(Node, PathsCreateStepsAndThrowThroughValues)
{
    Node tree;
    // Reading a missing path creates the branches "a" and "a/b" and leaves an empty value at "c".
    EXPECT_EQ(tree.GetValue("a/b/c").GetType(), Node::kTypeEmpty);
    EXPECT_TRUE(tree.HasBranch("a"));
    EXPECT_TRUE(tree.HasBranch("a/b"));
    EXPECT_FALSE(tree.HasBranch("a/b/c"));

    tree.GetValue("n") = Node::Value(5);
    // A path that steps through a value throws KeyNotFound instead of turning the value into a
    // branch.
    EXPECT_THROW(tree.GetValue("n/x"), Node::KeyNotFound);
    EXPECT_FALSE(tree.HasBranch("n/x"));
    EXPECT_FALSE(tree.HasBranch("missing/x"));
    EXPECT_EQ(tree.GetEntries().count("missing"), 0u);  // HasBranch created nothing

    tree.GetValue("fallback") = Node::Value("used");
    // GetValueOr falls back to the second path when the first holds an empty value. It still
    // creates the first path, as the count below shows.
    EXPECT_EQ(tree.GetValueOr("unset", "fallback").GetString(), "used");
    EXPECT_EQ(tree.GetValueOr("n", "fallback").GetInt(), 5);
    EXPECT_EQ(tree.GetEntries().count("unset"), 1u);  // left behind as an empty value

    const Node::Value number(2.5f);
    // Getters of the wrong type return a default: 0, an empty string or null. GetBool is true for
    // any nonzero int, including -1.
    EXPECT_EQ(number.GetInt(), 0);
    EXPECT_EQ(number.GetString(), "");
    EXPECT_EQ(number.GetNode(), nullptr);
    EXPECT_FALSE(Node::Value(0).GetBool());
    EXPECT_TRUE(Node::Value(-1).GetBool());
}

TEST_F(NodeRegistryTest, SaveWritesTheEncodingBothProgramsRead)
{
    Node tree;
    tree.GetValue("ModeWidth") = Node::Value(800);
    tree.GetValue("Gamma") = Node::Value(1.5f);
    tree.GetValue("Language") = Node::Value("en");
    tree.GetValue("Empty") = Node::Value("");
    // Creates "Nothing" as an empty value, which the save below skips.
    tree.GetValue("Nothing");
    tree.GetValue("Sub/Deep") = Node::Value(-7);
    ASSERT_TRUE(tree.SaveToRegistry(kRoot, kKey));

    RegistryKey key;
    ASSERT_TRUE(key.Open(kRoot, kKey));
    const auto width = key.QueryValue("ModeWidth");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->type, platform::system::kRegSz);
    EXPECT_EQ(width->data, "2: 800");  // six bytes, no zero byte
    // A float is written with six decimals after its "1: " prefix.
    EXPECT_EQ(key.QueryValue("Gamma")->data, "1: 1.500000");
    EXPECT_EQ(key.QueryValue("Language")->data, "3: en");
    // Neither an empty string nor an empty value is stored at all.
    EXPECT_FALSE(key.QueryValue("Empty"));
    EXPECT_FALSE(key.QueryValue("Nothing"));
    EXPECT_EQ(key.SubKeyNames(), std::vector<std::string>{"Sub"});
    RegistryKey sub;
    ASSERT_TRUE(sub.Open(kRoot, std::string(kKey) + "\\Sub"));
    EXPECT_EQ(sub.QueryValue("Deep")->data, "2: -7");

    Node back;
    // Because "Empty" was never stored, this preset must survive the load.
    back.GetValue("Empty") = Node::Value("default");
    ASSERT_TRUE(back.LoadFromRegistry(kRoot, kKey));
    EXPECT_EQ(back.GetValue("Gamma").GetFloat(), 1.5f);
    EXPECT_EQ(back.GetValue("Empty").GetString(), "default");  // nothing stored: the default stays
    EXPECT_EQ(back.GetValue("Sub/Deep").GetInt(), -7);
}

TEST_F(NodeRegistryTest, LoadDecodesStoredTextsAndSkipsTheRest)
{
    const std::string longText(5000, 'x');
    struct Case {
        const char* name;
        std::string data;
        std::uint32_t expectedType;  // kTypeEmpty: not loaded, the default stays
        std::string expected;        // the value as the text form writes it
    };
    // Ints are parsed with base prefixes, so "010" gives 8 and "0x1F" gives 31. A string ends at a
    // tab. Only the first blank after the colon is removed. A zero byte ends the data. A type of
    // 4, a missing ": " or an unreadable number leaves the default in place. Values outside 32
    // bits are refused, but -2147483648 itself loads.
    const Case cases[] = {
        {"Octal", "2: 010", Node::kTypeInt, "8"},
        {"Hex", "2: 0x1F", Node::kTypeInt, "31"},
        {"Negative", "2: -12", Node::kTypeInt, "-12"},
        {"Float", "1: 1.500000", Node::kTypeFloat, "1.5"},
        {"Tab", "3: left\tright", Node::kTypeString, "left"},
        {"Blank", "3: ", Node::kTypeString, ""},
        {"Spaces", "3:  two leading", Node::kTypeString, " two leading"},
        {"Long", "3: " + longText, Node::kTypeString, longText},
        {"ZeroByte", std::string("2: 42\0junk", 10), Node::kTypeInt, "42"},
        {"TypeFour", "4: 5", Node::kTypeEmpty, ""},
        {"NoPrefix", "800", Node::kTypeEmpty, ""},
        {"NoBlank", "2:800", Node::kTypeEmpty, ""},
        {"BadNumber", "2: many", Node::kTypeEmpty, ""},
        {"Overflow", "2: 4294967296", Node::kTypeEmpty, ""},
        {"Smallest", "2: -2147483648", Node::kTypeInt, "-2147483648"},
        {"NegativeOverflow", "2: -9223372036854775808", Node::kTypeEmpty, ""},
    };
    for (const Case& c : cases)
        Store(c.name, c.data);

    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(kRoot, kKey));
    for (const Case& c : cases) {
        const Node::Value& value = tree.GetValue(c.name);
        EXPECT_EQ(value.GetType(), c.expectedType) << c.name;
        std::ostringstream text;
        // Writes each value in its own text form so ints, floats and strings compare against a
        // single expected string.
        if (value.GetType() == Node::kTypeInt)
            text << value.GetInt();
        else if (value.GetType() == Node::kTypeFloat)
            text << value.GetFloat();
        else
            text << value.GetString();
        EXPECT_EQ(text.str(), c.expected) << c.name;
    }
}

TEST_F(NodeRegistryTest, LongStringsReadBackWholeAndSubKeysReplaceValues)
{
    Node tree;
    // A 2049-character string checks that long values read back whole.
    tree.GetValue("Playlist") = Node::Value(std::string(2046, 'a') + "end");
    tree.GetValue("Group/x") = Node::Value(1);
    ASSERT_TRUE(tree.SaveToRegistry(kRoot, kKey));

    Node back;
    // The stored sub-key "Group" replaces this value with a branch.
    back.GetValue("Group") = Node::Value(3);  // a value where the store has a sub-key
    ASSERT_TRUE(back.LoadFromRegistry(kRoot, kKey));
    EXPECT_EQ(back.GetValue("Playlist").GetString(), std::string(2046, 'a') + "end");
    ASSERT_TRUE(back.HasBranch("Group"));
    EXPECT_EQ(back.GetValue("Group/x").GetInt(), 1);

    // Loading a key that does not exist reports failure.
    EXPECT_FALSE(Node().LoadFromRegistry(kRoot, "Software\\Missing"));
}

TEST(NodeText, RoundTripKeepsEveryValueAndLongLines)
{
    Node tree;
    settings_sample::Fill(tree, 3);
    // A float of 1e6 is written as "1e+06" and 0.5 as "0.5".
    tree.GetValue("Big") = Node::Value(1e6f);
    tree.GetValue("Half") = Node::Value(0.5f);
    tree.GetValue("Unset");
    ScratchDir dir;
    ASSERT_TRUE(tree.SaveToFile(dir / "settings.txt"));

    const std::string text = Dump(tree);
    EXPECT_NE(text.find("Big\n1\n1e+06\n"), std::string::npos);
    EXPECT_NE(text.find("Half\n1\n0.5\n"), std::string::npos);
    // In the text file each entry is a full path line, a type line and, except for an empty value
    // of type 4, a value line.
    EXPECT_NE(text.find("Unset\n4\n"), std::string::npos);
    EXPECT_NE(text.find("Monitors/0/Enabled\n2\n1\n"), std::string::npos);

    Node back;
    ASSERT_TRUE(back.LoadFromFile(dir / "settings.txt"));
    EXPECT_EQ(Dump(back), text);  // the 3,000-character playlist line included
}

TEST(NodeText, ValuesWithoutATextFormAreRefusedAndTheOldFileKept)
{
    ScratchDir dir;
    Node good;
    good.GetValue("a") = Node::Value(5);
    ASSERT_TRUE(good.SaveToFile(dir / "settings.txt"));
    const std::string before = Dump(good);

    // A string containing a newline, or ending in a carriage return, cannot be written as one
    // line. Saving it fails, and the previous file must still load with the same content.
    const std::string unwritable[] = {"first.ogg\nsecond.ogg\n", "ends in a carriage return\r"};
    for (const std::string& text : unwritable) {
        Node tree;
        tree.GetValue("a") = Node::Value(5);
        tree.GetValue("Music/Playlist") = Node::Value(text);
        EXPECT_FALSE(tree.SaveToFile(dir / "settings.txt"));
        Node back;
        ASSERT_TRUE(back.LoadFromFile(dir / "settings.txt"));
        EXPECT_EQ(Dump(back), before);
    }
    Node inner;
    inner.GetValue("s") = Node::Value("a\rb");  // a carriage return inside a line reads back
    ASSERT_TRUE(inner.SaveToFile(dir / "inner.txt"));
    Node back;
    ASSERT_TRUE(back.LoadFromFile(dir / "inner.txt"));
    EXPECT_EQ(back.GetValue("s").GetString(), "a\rb");
}

TEST(NodeText, CutOffOrMalformedFilesReportFailure)
{
    ScratchDir dir;
    EXPECT_FALSE(Node().LoadFromFile(dir / "missing.txt"));
    // A missing file fails as well as a directory.
    EXPECT_FALSE(Node().LoadFromFile(dir.Path()));  // a directory is no settings file
    struct Case {
        const char* text;
        bool ok;
    };
    // A trailing carriage return is stripped from a string line. A name with no type, a type with
    // no value, a type that is not a number, and a float that cannot be read all fail. The entry
    // "a" is read before each failure.
    const Case cases[] = {
        {"a\n2\n5\nb\n3\nwith spaces\r\n", true},
        {"a\n2\n5\n\n", true},  // a blank last line
        {"a\n2\n5\nb\n", false},
        {"a\n2\n5\nb\n2\n", false},
        {"a\n2\n5\nb\nx\n5\n", false},
        {"a\n2\n5\nb\n1\nnot a number\n", false},
    };
    for (const Case& c : cases) {
        // Binary mode writes "\r\n" exactly as given.
        std::ofstream(dir / "s.txt", std::ios::binary) << c.text;
        Node tree;
        EXPECT_EQ(tree.LoadFromFile(dir / "s.txt"), c.ok) << c.text;
        EXPECT_EQ(tree.GetValue("a").GetInt(), 5) << c.text;  // what came before stays
    }
    Node tree;
    // Written in text mode, the carriage return at the end of the line is still dropped on load.
    std::ofstream(dir / "s.txt") << "a\n3\nwith spaces\r\n";
    ASSERT_TRUE(tree.LoadFromFile(dir / "s.txt"));
    EXPECT_EQ(tree.GetValue("a").GetString(), "with spaces");
}

TEST_F(NodeRegistryTest, TreeSavedByOneProcessLoadsIdenticallyInAnother)
{
    // The helper process saves generation 4 of the sample tree. Its exit code must be 0 within 60
    // seconds.
    const auto writer = platform::system::SpawnProcess({FOUNDATION_HELPER, {"save", "4"}, {}});
    ASSERT_TRUE(writer);
    ASSERT_EQ(platform::system::WaitProcess(*writer, 60000).exitCode, 0);

    Node expected;
    settings_sample::Fill(expected, 4);
    Node loaded;
    // Not stored by the helper, so this default survives the load and is added to the expected
    // tree to match.
    loaded.GetValue("OnlyADefault") = Node::Value(9);
    ASSERT_TRUE(loaded.LoadFromRegistry(kRoot, settings_sample::kKey));
    EXPECT_EQ(loaded.GetValue("OnlyADefault").GetInt(), 9);
    expected.GetValue("OnlyADefault") = Node::Value(9);
    EXPECT_EQ(Dump(loaded), Dump(expected));
}

// A writer saving generation after generation is killed at random moments; every load finds one
// whole generation, never a mix of two.
TEST_F(NodeRegistryTest, KilledWriterLeavesOneWholeGeneration)
{
    // The generation is stored as ModeWidth minus 800. The test starts from whatever earlier runs
    // left, and never below 0.
    int lastGeneration = 0;
    if (Node stored; stored.LoadFromRegistry(kRoot, settings_sample::kKey))
        lastGeneration = std::max(0, stored.GetValue("ModeWidth").GetInt() - 800);
    for (int round = 0; round < 3; ++round) {
        ScopedChild writer({FOUNDATION_HELPER, {"saves"}, {}});
        ASSERT_TRUE(writer.IsRunning());
        // The writer counts on from the stored generation: wait until it has saved two of its own.
        bool saved = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!saved && std::chrono::steady_clock::now() < deadline) {
            Node probe;
            saved = probe.LoadFromRegistry(kRoot, settings_sample::kKey) &&
                    probe.GetValue("ModeWidth").GetInt() - 800 > lastGeneration + 1;
            if (!saved)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(saved) << "timed out waiting for round " << round << "'s writer to save past generation "
                           << lastGeneration;
        // Kills after 0, 7 and 14 ms in the three rounds, so the kill lands at different points in
        // a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * round));
        ASSERT_TRUE(writer.Kill());
        writer.Wait(10000);

        Node loaded;
        ASSERT_TRUE(loaded.LoadFromRegistry(kRoot, settings_sample::kKey));
        const int generation = loaded.GetValue("ModeWidth").GetInt() - 800;
        // The loaded tree must be a newer generation and must equal Fill for exactly that
        // generation, never a mix of two.
        ASSERT_GT(generation, lastGeneration + 1);
        lastGeneration = generation;
        Node expected;
        settings_sample::Fill(expected, generation);
        EXPECT_EQ(Dump(loaded), Dump(expected)) << "round " << round;
    }
}

}  // namespace
