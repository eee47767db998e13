/*
 * Checks how TuningControl reads and writes its text format: comment lines, values, steps, ranges,
 * types, labels, arrays, unused marks, expand lines and the selection line. It also covers logging
 * of bad input, saving with rotated backups, modification tracking under the filter, and loading
 * from a registered resource. LogMark captures only the log output written after its construction,
 * so each check sees its own messages. TempDir gives each test a fresh directory named from the
 * run's random seed and the test name, and removes it afterwards. Values and ReadFile read back
 * leaf values and raw file bytes for comparison.
 */
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Foundation/Log.h"
#include "platform/system/Resources.h"

namespace fs = std::filesystem;

namespace {

// Log text written since the mark was taken.
struct LogMark {
    std::size_t start = g_Log.Position();
    // Returns everything logged after the position taken at construction.
    std::string Text() const { return g_Log.TextSince(start); }
};

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping occurrences are counted
    // too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::vector<float> Values(const TuningControl& tuning, const std::string& name)
{
    std::vector<float> out;
    const TuningControl::CLeaf* leaf = tuning.FindLeaf(name);
    // A missing leaf gives an empty vector, which is how tests expect a rejected line to read.
    if (leaf)
        for (int i = 0; i < leaf->GetValueCount(); ++i)
            out.push_back(leaf->GetValue(i).currentValue);
    return out;
}

struct TempDir {
    fs::path path;
    TempDir()
    {
        // The seed and test name keep concurrent runs and tests apart; remove_all first clears
        // anything left from an aborted run.
        path = fs::temp_directory_path() / ("vellmoor-tuning-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps the CR LF line ends, which the round-trip test looks for.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TuningFile, ParsesRepresentativeLines)
{
    TuningControl tuning;
    const LogMark log;
    const std::string text =
        "; comment\r\n"
        "\\ another\n"
        "/ and another\n"
        "\n"
        "#Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\r\n"
        "Tuning.EnableDraw 0.0000000000 (bool)\n"
        "Fog.Mode 1.0000000000 {D3DFOG_NONE = 0.000000} {D3DFOG_EXP = 1.000000} {D3DFOG_EXP2 = 2.000000} "
        "{D3DFOG_LINEAR = 3.000000}\n"
        "Vec[] 1; 2; 3\n"
        "Flat 1; 2; 3\n"
        "Count 2.5 10 (int)\n"
        "Step.a 1 0.1000000015\n"
        "Step.b 1 1000\n"
        "Max 0.5 <, 2>\n"
        "Inf inf\n"
        "Odd 1 (weird)\n"
        "  Tabbed\t 4 .5 9\n"
        "%Camera \n"
        "(Fog.Mode) \n";
    // The load still reports success even though the Flat, Odd and Tabbed lines log problems; only
    // rejected lines make it fail, as later tests show.
    EXPECT_TRUE(tuning.LoadFromText(text));

    const TuningControl::CLeaf* active = tuning.FindLeaf("Tuning.Colors.ActiveAdd.r");
    ASSERT_NE(active, nullptr);
    // A leading '#' marks the leaf unused. A step of about 0.01 gives exponent -2, and "(-3)" sets
    // the precision.
    EXPECT_TRUE(active->IsUnused());
    EXPECT_FLOAT_EQ(active->GetValue(0).currentValue, 0.79f);
    EXPECT_EQ(active->GetInfo().stepExponent, -2);
    EXPECT_EQ(active->GetInfo().precision, -3);
    EXPECT_TRUE(active->GetInfo().hasMinimum && active->GetInfo().hasMaximum);

    EXPECT_EQ(tuning.FindLeaf("Tuning.EnableDraw")->GetInfo().type, TuningControl::kTypeBool);
    const TuningControl::CLeaf* fog = tuning.FindLeaf("Fog.Mode");
    ASSERT_EQ(fog->GetInfo().labels.size(), 4u);
    EXPECT_EQ(fog->GetInfo().labels[3].name, "D3DFOG_LINEAR");
    EXPECT_TRUE(fog->GetValue(0).showLabel);

    EXPECT_EQ(Values(tuning, "Vec"), (std::vector<float>{1, 2, 3}));
    // Without "[]" only the last value is kept, and one message is logged for each value after the
    // first: three values, two messages.
    EXPECT_EQ(Values(tuning, "Flat"), (std::vector<float>{3}));
    EXPECT_EQ(Count(log.Text(), "невекторный параметр содержит более одного значения"), 2u);

    const TuningControl::CLeaf* count = tuning.FindLeaf("Count");
    EXPECT_EQ(count->GetValue(0).currentValue, 2.5f);  // no rounding on load
    EXPECT_EQ(count->GetInfo().type, TuningControl::kTypeInt);
    // A step of 10 gives exponent 1.
    EXPECT_EQ(count->GetInfo().stepExponent, 1);
    EXPECT_EQ(count->GetInfo().precision, 0);  // integers never keep a negative precision
    EXPECT_EQ(tuning.FindLeaf("Step.a")->GetInfo().stepExponent, -1);
    EXPECT_EQ(tuning.FindLeaf("Step.b")->GetInfo().stepExponent, 3);

    const TuningControl::CLeaf* max = tuning.FindLeaf("Max");
    EXPECT_FALSE(max->GetInfo().hasMinimum);
    EXPECT_TRUE(max->GetInfo().hasMaximum);
    // "inf" loads as 0, while "-inf" rejects the whole line in the tests below.
    EXPECT_EQ(Values(tuning, "Inf"), std::vector<float>{0.0f});
    EXPECT_EQ(tuning.FindLeaf("Odd")->GetInfo().type, TuningControl::kTypeFloat);
    EXPECT_NE(log.Text().find("неизвестный тип параметра: weird"), std::string::npos);

    // White space before tokens; one value, the step .5, then a stray number.
    EXPECT_EQ(Values(tuning, "Tabbed"), std::vector<float>{4.0f});
    EXPECT_NE(log.Text().find("Get : Error: Expected command or object tag [Line: 1; Column: 18]"), std::string::npos);

    // An expand line naming a missing branch creates nothing. The final "(path)" line selects that
    // path.
    EXPECT_TRUE(tuning.GetRoot().FindBranch("Camera") == nullptr);  // expand of nothing: ignored
    EXPECT_EQ(tuning.GetCurrentLine().path, "Fog.Mode");
}

TEST(TuningFile, GrammarEdgeCases)
{
    struct Case {
        const char* line;
        bool accepted;
        std::vector<float> values;  // of "P" when accepted
        bool endMessage;
    };
    // Each case records whether the line is accepted, the values of P afterwards, and whether the
    // parser logs its trailing-text message. An unclosed range or trailing text is still accepted
    // but logged, and a bare '#', a missing value, "-inf", a trailing '.' or a missing name are
    // rejected.
    const Case cases[] = {
        {"P[]1;2;3", true, {1, 2, 3}, false},
        {"P[] 1 ; +.5 ; -2e1", true, {1, 0.5f, -20}, false},
        {"P 1.\r", true, {1}, false},
        {"P .5", false, {}, false},            // the path takes ".5" as a name part
        {"P 1 <0,1", true, {1}, true},         // the range's bounds are set all the same
        {"P 1 (int) {One = 1} tail", true, {1}, true},
        {"#P 2", true, {2}, false},
        {"\t; indented comment", true, {}, false},
        {"\r", true, {}, false},
        {"#", false, {}, false},
        {"P", false, {}, false},
        {"P -inf", false, {}, false},
        {"P.", false, {}, false},
        {"= 1", false, {}, false},
    };
    for (const Case& c : cases) {
        // A fresh control for each case ensures that Values sees only what that one line created.
        TuningControl tuning;
        const LogMark log;
        EXPECT_EQ(tuning.GetLoader().ParseLine(c.line), c.accepted) << c.line;
        EXPECT_EQ(Values(tuning, "P"), c.values) << c.line;
        EXPECT_EQ(log.Text().find("Expected command or object tag") != std::string::npos, c.endMessage) << c.line;
    }
    // A step too large for a float still gives a usable exponent.
    TuningControl huge;
    // 1e39 overflows a float, yet the exponent comes out as 38 instead of failing.
    ASSERT_TRUE(huge.GetLoader().ParseLine("P 1 1e39"));
    EXPECT_EQ(huge.FindLeaf("P")->GetInfo().stepExponent, 38);

    TuningControl ranged;
    ranged.GetLoader().ParseLine("P 1 <0,1");
    EXPECT_TRUE(ranged.FindLeaf("P")->GetInfo().hasMaximum);
}

TEST(TuningFile, BadLineIsLoggedAndTheRestStillLoads)
{
    TuningControl tuning;
    const LogMark log;
    // A line of only spaces counts as an error like "B -inf". Line numbers in the log start at 1,
    // and the lines around it still load.
    EXPECT_FALSE(tuning.LoadFromText("A 1\nB -inf\n   \nC 3\n"));
    EXPECT_TRUE(tuning.HasParameter("A"));
    EXPECT_FALSE(tuning.HasParameter("B"));
    EXPECT_TRUE(tuning.HasParameter("C"));
    EXPECT_NE(log.Text().find("ошибка описания параметра в строке 2 'B -inf'"), std::string::npos);
    EXPECT_NE(log.Text().find("в строке 3 '   '"), std::string::npos);
}

TEST(TuningFile, ExpandLinesAndDuplicates)
{
    TuningControl tuning;
    const LogMark log;
    // The repeated Cam.X keeps the later value, 2, and logs the name. "%Arr[]" expands the array
    // leaf, and "%Nothing.here" is ignored.
    tuning.LoadFromText("Cam.X 1\nArr[] 1; 2\nCam.X 2\n%Cam \n%Arr[] \n%Nothing.here \n");
    EXPECT_TRUE(tuning.GetRoot().FindBranch("Cam")->m_bExpanded);
    EXPECT_TRUE(tuning.FindLeaf("Arr")->m_bExpanded);
    EXPECT_EQ(Values(tuning, "Cam.X"), std::vector<float>{2.0f});
    EXPECT_NE(log.Text().find("неуникальное имя параметра ...Cam.X"), std::string::npos);
}

TEST(TuningFile, WriterFormat)
{
    TuningControl tuning;
    tuning.LoadFromText(
        "A.p 0.5 0.01 <0, 1> (-3)\n"
        "A.q 2 (int)\n"
        "A.b 1 (bool)\n"
        "M 1 <, 4>\n"
        "F 1 {One = 1} {Two = 2}\n"
        "V[] 1; 2\n"
        "%A \n%V[] \n");
    // Only names passed to Get are written without '#'. Values get ten decimals and labels six, a
    // missing minimum stays empty, and the expand lines come after the parameters.
    tuning.Get("A.p", 0.0f);
    tuning.Get("V", 0.0f);
    EXPECT_EQ(tuning.WriteText(),
              "A.p 0.5000000000 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n"
              "#A.q 2.0000000000 (int)\n"
              "#A.b 1.0000000000 (bool)\n"
              "#M 1.0000000000 <, 4.0000000000>\n"
              "#F 1.0000000000 {One = 1.000000} {Two = 2.000000}\n"
              "V[] 1.0000000000; 2.0000000000\n"
              "%A \n"
              "%V[] \n");
}

TEST(TuningFile, SaveAndLoadRoundTripWithBackups)
{
    const TempDir dir;
    const std::string file = (dir.path / "values.txt").string();
    // Saving shifts each backup up one slot, the old file becomes .bak1, and the old .bak5 content
    // is dropped.
    for (int n = 1; n <= 5; ++n)
        std::ofstream(file + ".bak" + std::to_string(n)) << "backup " << n;
    std::ofstream(file) << "previous";

    TuningControl tuning;
    tuning.LoadFromText("Cam.Fov 45 1 <10, 120>\nCam.Near 0.5\nList[] 1; 2; 3\nFlag 1 (bool)\n%Cam \n%List[] \n");
    tuning.Get("Cam.Fov", 0.0f) = 60.0f;
    tuning.Get("List", 0.0f);
    // The selection is saved as a "(path)" line and restored as the current line on load.
    tuning.SelectPath({"Cam", "Fov"}, -1);
    ASSERT_TRUE(tuning.Save(file));

    EXPECT_EQ(ReadFile(file + ".bak1"), "previous");
    EXPECT_EQ(ReadFile(file + ".bak2"), "backup 1");
    EXPECT_EQ(ReadFile(file + ".bak5"), "backup 4");
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    // On disk the lines end in CR LF, and the step of 1 is not written.
    EXPECT_NE(ReadFile(file).find("Cam.Fov 60.0000000000 <10.0000000000, 120.0000000000>\r\n"), std::string::npos);

    TuningControl loaded;
    const LogMark log;
    EXPECT_TRUE(loaded.LoadFromText(ReadFile(file)));
    EXPECT_EQ(log.Text(), "");  // CR LF line ends read cleanly
    EXPECT_EQ(Values(loaded, "Cam.Fov"), std::vector<float>{60.0f});
    EXPECT_EQ(Values(loaded, "List"), (std::vector<float>{1, 2, 3}));
    EXPECT_FALSE(loaded.FindLeaf("Cam.Fov")->IsUnused());
    EXPECT_TRUE(loaded.FindLeaf("Cam.Near")->IsUnused());  // nobody used it before saving
    EXPECT_TRUE(loaded.GetRoot().FindBranch("Cam")->m_bExpanded);
    EXPECT_TRUE(loaded.FindLeaf("List")->m_bExpanded);
    EXPECT_EQ(loaded.FindLeaf("Cam.Fov")->GetInfo().minimum, 10.0f);
    EXPECT_EQ(loaded.GetCurrentLine().path, "Cam.Fov");
    // Every parameter but the unused ones keeps its settings, so writing again gives the same text
    // except for the used marks.
    loaded.Get("Cam.Fov", 0.0f);
    loaded.Get("List", 0.0f);
    EXPECT_EQ(loaded.WriteText(), tuning.WriteText());
}

TEST(TuningFile, FailedSaveReportsAndKeepsThePreviousFile)
{
    const TempDir dir;
    TuningControl tuning;
    tuning.Get("A", 1.0f);
    const LogMark log;
    // The temporary file cannot be created.
    EXPECT_FALSE(tuning.Save((dir.path / "missing" / "values.txt").string()));
    // The final rename cannot replace a directory of that name.
    const fs::path target = dir.path / "values.txt";
    fs::create_directories(target / "occupied");
    EXPECT_FALSE(tuning.Save(target.string()));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_NE(log.Text().find("FAILED to replace tuning file"), std::string::npos);
}

// Only leaves that the editor's filter shows count; unused ("#") leaves count like any other.
TEST(TuningFile, IsModifiedCountsOnlyFilterVisibleLeaves)
{
    TuningControl tuning;
    tuning.LoadFromText("Water.Level 1\nSky.Deep.Hue 2\n#Sky.Old 5\nTuning.EnableDraw 1 (bool)\n");
    EXPECT_FALSE(tuning.IsModified());
    // The filter is set and applied directly, without keys, so only leaves matching WATER stay
    // filter-visible.
    tuning.GetFilter().m_Text = "WATER";
    tuning.GetFilter().ApplyFilter();
    ASSERT_FALSE(tuning.FindLeaf("Sky.Deep.Hue")->m_bFilterVisible);
    tuning.Get("Sky.Deep.Hue", 0.0f) = 3.0f;
    EXPECT_FALSE(tuning.IsModified()) << "an edit the filter hides";
    tuning.Get("Water.Level", 0.0f) = 1.0f + 1e-7f;
    // A difference of 1e-7 falls within the comparison tolerance.
    EXPECT_FALSE(tuning.IsModified()) << "within the tolerance";
    tuning.Get("Water.Level", 0.0f) = 1.5f;
    EXPECT_TRUE(tuning.IsModified());
    tuning.Get("Water.Level", 0.0f) = 1.0f;

    tuning.GetFilter().m_Text = "";
    tuning.GetFilter().ApplyFilter();
    EXPECT_TRUE(tuning.IsModified()) << "the hidden edit shows again";
    tuning.Get("Sky.Deep.Hue", 0.0f) = 2.0f;
    EXPECT_FALSE(tuning.IsModified());
    ASSERT_TRUE(tuning.FindLeaf("Sky.Old")->IsUnused());
    tuning.FindLeaf("Sky.Old")->GetValue(0).currentValue = 6.0f;
    EXPECT_TRUE(tuning.IsModified()) << "an unused leaf counts";
}

TEST(TuningFile, LoadsFromTheResource)
{
    // The program's own tuning file is set aside for the test and put back afterwards.
    const platform::system::ResourceBlock* shipped = platform::system::FindResource("CONTROLFILE", "#108");
    // The resource is copied before it is unregistered, so it can be registered again at the end.
    const platform::system::ResourceBlock saved = shipped ? *shipped : platform::system::ResourceBlock{};
    platform::system::UnregisterResource("CONTROLFILE", "#108");

    static const unsigned char text[] = "Res.Value 4\nRes.Bad -inf\n(Res.Value) \n";
    // The size excludes the array's terminating zero.
    platform::system::RegisterResource("CONTROLFILE", "#108", text, sizeof text - 1);
    TuningControl tuning;
    // LoadFromResource fails when any line fails, while still loading the good lines, and it also
    // fails when no resource is registered.
    EXPECT_FALSE(tuning.LoadFromResource());  // one line failed
    EXPECT_EQ(Values(tuning, "Res.Value"), std::vector<float>{4.0f});
    EXPECT_EQ(tuning.GetCurrentLine().path, "Res.Value");
    platform::system::UnregisterResource("CONTROLFILE", "#108");
    TuningControl empty;
    EXPECT_FALSE(empty.LoadFromResource());

    if (saved.data)
        platform::system::RegisterResource(saved.type, saved.name, saved.data, saved.size);
}

}  // namespace
