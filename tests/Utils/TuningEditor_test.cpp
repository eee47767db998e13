/*
 * Drives a TuningControl through its key handler the way the in-game editor would, then checks the
 * visible lines, selection, value steps, typed entry, label cycling, array edits, the name filter,
 * drawing, and the shell function that saves and closes on Escape. The Editor fixture loads a
 * small tree from text and links each parameter to a callback that appends (name, value) to
 * changes. It then presses F5 before each test runs. Tests press keys through Key or Keys and read
 * results back through FindLeaf, the root's lines and the selection. RecordingFont stands in for
 * the overlay font so drawn text, positions and rectangles can be compared exactly.
 */
#include "Utils/TuningControl.h"
#include "Utils/TuningShell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace TuningKeys;

// Records what the editor draws; every character is 8 pixels wide, a line 16 high.
struct RecordingFont : IOverlayFont {
    // One DrawText call, kept in call order so Lines can regroup the pieces by their y.
    struct Text {
        std::string text;
        FontPosition position;
        FontColor color;
    };
    // The edges passed to DrawRect; the colour is dropped because no test checks it.
    struct Rect {
        int left, top, right, bottom;
    };
    std::vector<Text> texts;
    std::vector<Rect> rects;

    // Reports the width as 8 pixels per character times scale; for example "Level = " has 8
    // characters, so at scale 1 it is 64.
    int DrawText(const char* text, FontPosition position, FontColor color, float scale) override
    {
        texts.push_back({text, position, color});
        return static_cast<int>(std::string(text).size() * 8 * scale);
    }
    void DrawRect(int left, int top, int right, int bottom, FontColor) override
    {
        rects.push_back({left, top, right, bottom});
    }
    // Fixed at 16, so every expected vertical offset in the drawing test is a multiple of 16.
    int GetLineHeight() const override { return 16; }

    // The drawn lines, each as the concatenation of the texts at one y.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        // Only a change from the previous text's y starts a new line, so two runs at the same y
        // separated by another y come out as separate lines.
        float y = -1e9f;
        for (const Text& t : texts) {
            if (lines.empty() || t.position.y != y)
                lines.emplace_back();
            y = t.position.y;
            lines.back() += t.text;
        }
        return lines;
    }
};

// A small tree, editor switched on, everything expanded.
struct Editor : ::testing::Test {
    TuningControl tuning;
    // Every callback call from the parameter links, in order; SetUp empties it so tests see only
    // changes caused by their own keys.
    std::vector<std::pair<std::string, float>> changes;

    void SetUp() override
    {
        // The lines cover a ranged float with a step, an int, bools, labelled values and a
        // two-value array.
        tuning.LoadFromText(
            "Tuning.EnableDraw 1 (bool)\n"
            "Water.Level 0.5 0.01 <0, 1>\n"
            "Water.Refraction.Width 512 (int)\n"
            "Water.Enabled 1 (bool)\n"
            "Sky.Hue 3 (int)\n"
            "Sky.Mode 1 {Off = 0} {Half = 1} {Full = 2}\n"
            "Sky.Stars[] 10; 20\n");
        // Tuning.EnableDraw gets no link, so toggling drawing never appears in changes.
        for (const char* name : {"Water.Level", "Water.Refraction.Width", "Water.Enabled", "Sky.Hue", "Sky.Mode", "Sky.Stars"})
            tuning.AddParameterLink(name, [this, name](float v) { changes.emplace_back(name, v); });
        changes.clear();
        Key(kF5);
    }

    void Key(unsigned key, TuningKeyModifiers modifiers = {}) { tuning.OnKeyDown(key, modifiers); }
    // '.' maps to kOemPeriod and other characters pass their char code, so letters must be written
    // in upper case to match the letter key codes.
    void Keys(const std::string& keys, TuningKeyModifiers modifiers = {})
    {
        for (char c : keys)
            Key(c == '.' ? kOemPeriod : static_cast<unsigned>(c), modifiers);
    }
    // A valueIndex of -1 selects the leaf's own line rather than one of an array's value lines;
    // the assertion stops the test at once if the path did not resolve.
    void Select(const std::string& path, int valueIndex = -1)
    {
        tuning.SelectPath(TuningControl::SplitName(path), valueIndex);
        ASSERT_EQ(tuning.GetCurrentLine().path, path);
    }
    float Value(const std::string& name, int index = 0) { return tuning.FindLeaf(name)->GetValue(index).currentValue; }
    std::vector<std::string> Shown()
    {
        std::vector<std::string> paths;
        for (int line = 0; line < tuning.GetRoot().GetLineCount(); ++line)
            paths.push_back(tuning.GetRoot().GetLine(line, "").path);
        return paths;
    }
};

// Within Water the Refraction sub-branch is listed before the leaves Level and Enabled, and
// Sky.Stars fills three lines: the leaf and its two values.
TEST_F(Editor, LinesAndSelection)
{
    EXPECT_EQ(Shown(), (std::vector<std::string>{"", "Tuning", "Tuning.EnableDraw", "Water", "Water.Refraction",
                                                 "Water.Refraction.Width", "Water.Level", "Water.Enabled", "Sky",
                                                 "Sky.Hue", "Sky.Mode", "Sky.Stars", "Sky.Stars", "Sky.Stars"}));
    Key('Q');
    EXPECT_EQ(tuning.GetSelectedLine(), 0);
    for (int i = 0; i < 20; ++i)
        Key('A');
    EXPECT_EQ(tuning.GetSelectedLine(), 13);
    EXPECT_EQ(tuning.GetCurrentLine().valueIndex, 1);
    Select("Sky.Stars", 0);
    EXPECT_EQ(tuning.GetSelectedLine(), 12);

    // Collapsing Water hides Refraction, Width, Level and Enabled: 14 - 4 = 10. F6 then leaves
    // only the root, Tuning, Water and Sky, and it resets the selection to 0.
    Select("Water");
    Key(kTab);  // collapse
    EXPECT_EQ(tuning.GetRoot().GetLineCount(), 10);
    Key(kF6);
    EXPECT_EQ(tuning.GetRoot().GetLineCount(), 4);
    EXPECT_EQ(tuning.GetSelectedLine(), 0);
}

// While drawing is off, W and A change neither the value nor the selection. After drawing is back
// on, Z leaves Tuning.EnableBackground at 1 even though the loaded text never declared it.
TEST_F(Editor, EnableDrawOffIgnoresEveryKeyButX)
{
    Select("Water.Level");
    Key('X');
    EXPECT_EQ(Value("Tuning.EnableDraw"), 0.0f);
    Key('W');
    Key('A');
    EXPECT_EQ(Value("Water.Level"), 0.5f);
    EXPECT_EQ(tuning.GetCurrentLine().path, "Water.Level");
    Key('X');
    EXPECT_EQ(Value("Tuning.EnableDraw"), 1.0f);
    Key('Z');
    EXPECT_EQ(Value("Tuning.EnableBackground"), 1.0f);
}

TEST_F(Editor, SteppingAndExponents)
{
    // The 0.01 step takes Water.Level from 0.5 to 0.49, and the change reaches the linked
    // callback.
    Select("Water.Level");
    Key('S');
    EXPECT_FLOAT_EQ(Value("Water.Level"), 0.49f);
    EXPECT_EQ(changes.back().first, "Water.Level");
    // Sky.Hue has no step in the text, so an int steps by 1 (3 to 2). E raises the exponent to 1,
    // so the next step is 10: 2 - 10 = -8.
    Select("Sky.Hue");
    Key('S');
    EXPECT_EQ(Value("Sky.Hue"), 2.0f);
    Key('E');
    Key('S');
    EXPECT_EQ(Value("Sky.Hue"), -8.0f);
    Key('D');
    Key('D');  // integers never step below 1
    EXPECT_EQ(tuning.FindLeaf("Sky.Hue")->GetInfo().stepExponent, 0);
    // Two hundred steps of 0.01 would reach 2.49, but the value stops at the range maximum of 1.
    Select("Water.Level");
    for (int i = 0; i < 200; ++i)
        Key('W');
    EXPECT_EQ(Value("Water.Level"), 1.0f);  // the range holds
}

TEST_F(Editor, TypingAndCommitting)
{
    struct Case {
        const char* path;
        std::vector<unsigned> keys;
        float expected;
    };
    // Each case types keys into the selected value and commits with Return. The typed text is
    // clamped or coerced by the leaf's type and range, and the value stays unchanged when the text
    // does not parse.
    const Case cases[] = {
        {"Water.Level", {'1', kOemPeriod, '5', kReturn}, 1.0f},     // clamped to the range
        {"Water.Enabled", {'0', kReturn}, 0.0f},
        {"Water.Enabled", {kSubtract, '2', kReturn}, 1.0f},          // any non-zero boolean is true
        {"Sky.Hue", {kOemPeriod, kReturn}, 3.0f},                    // not a number: unchanged
        {"Water.Refraction.Width", {'2', '5', '6', kReturn}, 256.0f},
    };
    for (const Case& c : cases) {
        Select(c.path);
        for (unsigned key : c.keys)
            Key(key);
        EXPECT_EQ(Value(c.path), c.expected) << c.path;
        // After Return the edit text is cleared, whether or not the value changed.
        EXPECT_TRUE(tuning.FindLeaf(c.path)->GetValue(0).editText.empty());
    }
    EXPECT_EQ(changes.back(), (std::pair<std::string, float>{"Water.Refraction.Width", 256.0f}));
}

TEST_F(Editor, LabelsCycleBothWays)
{
    Select("Sky.Mode");
    ASSERT_TRUE(tuning.FindLeaf("Sky.Mode")->GetValue(0).showLabel);
    // The labels are 0, 1 and 2, and the value starts at 1. W steps up and wraps from 2 to 0; S
    // steps down and wraps from 0 back to 2, then goes to 1.
    const std::pair<unsigned, float> steps[] = {{'W', 2.0f}, {'W', 0.0f}, {'S', 2.0f}, {'S', 1.0f}};
    for (const auto& [key, expected] : steps) {
        Key(key);
        EXPECT_EQ(Value("Sky.Mode"), expected);
    }
    // With labels hidden, W steps numerically: 1 + 1 = 2.
    Key('N');  // numbers now
    Key('W');
    EXPECT_EQ(Value("Sky.Mode"), 2.0f);
    Key('N');
    // A value that matches no label makes the next W land on 0, the first label.
    tuning.FindLeaf("Sky.Mode")->GetValue(0).currentValue = 7.0f;  // matches no label
    Key('W');
    EXPECT_EQ(Value("Sky.Mode"), 0.0f);
}

TEST_F(Editor, ArrayInsertAndRemove)
{
    // Add on the leaf line inserts a 0 at index 0 and selects it. Shift+Delete removes the
    // selected value, and once a single value remains it refuses to delete any more.
    Select("Sky.Stars", -1);
    Key(kAdd);
    TuningControl::CLeaf* stars = tuning.FindLeaf("Sky.Stars");
    ASSERT_EQ(stars->GetValueCount(), 3);
    EXPECT_EQ(Value("Sky.Stars", 0), 0.0f);
    EXPECT_EQ(tuning.GetCurrentLine().valueIndex, 0);
    // The second modifier field is the one used for Shift; the filter test uses the first for
    // Ctrl.
    Key(kDelete, {false, true});
    EXPECT_EQ(stars->GetValueCount(), 2);
    EXPECT_EQ(Value("Sky.Stars", 0), 10.0f);
    Key(kDelete, {false, true});
    Key(kDelete, {false, true});
    EXPECT_EQ(stars->GetValueCount(), 1);  // the last value stays
    EXPECT_FALSE(stars->IsUnused());
}

TEST_F(Editor, ShiftDeleteHidesABranchUntilCodeNamesItAgain)
{
    // Shift+Delete on a branch hides it, and its leaves are written with the leading '#'. A later
    // Get on one of its names makes the branch visible again.
    Select("Water");
    Key(kDelete, {false, true});
    EXPECT_FALSE(tuning.GetRoot().FindBranch("Water")->IsVisible());
    EXPECT_NE(tuning.WriteText().find("#Water.Level "), std::string::npos);
    tuning.Get("Water.Level", 0.0f);
    EXPECT_TRUE(tuning.GetRoot().FindBranch("Water")->IsVisible());
}

TEST_F(Editor, FilterNarrowsAndWidens)
{
    const TuningKeyModifiers ctrl{true, false};
    // Ctrl with letters and '.' types into the filter. Only the path whose words match appears,
    // with the root always first.
    Keys("WATER.REF", ctrl);
    EXPECT_EQ(tuning.GetFilterText(), "WATER.REF");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"", "Water", "Water.Refraction", "Water.Refraction.Width"}));
    Key(kBack);
    Key(kBack);
    EXPECT_EQ(tuning.GetFilterText(), "WATER.R");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"", "Water", "Water.Refraction", "Water.Refraction.Width"}));
    // Going back to "WATER." leaves Water as the last complete word, so all six lines show: the
    // root, Water, Refraction, Width, Level and Enabled.
    Key(kBack);
    EXPECT_EQ(tuning.GetFilterText(), "WATER.");
    EXPECT_EQ(Shown().size(), 6u);  // the branch named by the last word shows all its content

    // Delete clears the filter, and all 14 lines return.
    Key(kDelete);
    EXPECT_EQ(tuning.GetFilterText(), "");
    EXPECT_EQ(Shown().size(), 14u);

    Keys("WATER.REF", ctrl);
    // F6 collapses branches, but Water, which the filter opened, keeps showing its Refraction
    // line.
    Key(kF6);
    // Water was opened by the filter and stays open; Refraction is collapsed.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"", "Water", "Water.Refraction"}));

    Key(kDelete);
    // A second '.' in a row is dropped, both after a word and at the start of the filter.
    Keys("SKY..", ctrl);
    EXPECT_EQ(tuning.GetFilterText(), "SKY.");
    Key(kDelete);
    Keys("..", ctrl);
    EXPECT_EQ(tuning.GetFilterText(), ".");

    Key(kDelete);
    // The filter matches nothing, so only the root line remains.
    Key(0x61, ctrl);  // a numeric keypad key: a lower-case letter, which matches nothing
    EXPECT_EQ(Shown(), std::vector<std::string>{""});
}

TEST_F(Editor, DrawsTheWindowAroundTheSelectedLine)
{
    TuningDrawSettings settings;
    settings.posX = 10;
    settings.posY = 240;
    settings.tabShift = 15;
    // With two lines shown on each side, the window holds Refraction, Width, the selected Level,
    // Enabled and Sky.
    settings.linesShown = 2;
    settings.backgroundOn = true;
    settings.backgroundMarginX = 3;
    settings.backgroundMarginY = 5;
    settings.leaves = {0.2f, 0.2f, 0.2f, 1};
    settings.values = {0.4f, 0.2f, 0.5f, 1};
    settings.activeAdd = {0.9f, 0.1f, 0.1f, 1};
    Select("Water.Level");
    RecordingFont font;
    tuning.Draw(font, settings);
    EXPECT_EQ(font.Lines(), (std::vector<std::string>{"- Refraction", "Width = 512 (..)",
                                                      "Level = 0.5000000000 (0.0099999998 [0.0000000000 - 1.0000000000])",
                                                      "Enabled = true ", "- Sky"}));
    // The selected line: at the position, one level in per depth, highlighted.
    const RecordingFont::Text& name = font.texts[5];
    EXPECT_EQ(name.text, "Level = ");
    // Level sits at depth 2 below the root, so it is indented 2 * 15 from posX, and the selected
    // line is drawn at posY itself.
    EXPECT_EQ(name.position.x, 10 + 2 * 15);
    EXPECT_EQ(name.position.y, 240);
    // These values match the leaf colour plus activeAdd with red capped at 1: 0.2 + 0.9 and 0.2 +
    // 0.1.
    EXPECT_FLOAT_EQ(name.color.r, 1.0f);
    EXPECT_FLOAT_EQ(name.color.g, 0.3f);
    EXPECT_EQ(font.texts[1].position.y, 240 - 16);
    // There is one background rectangle per drawn line. The selected line's rectangle spans its
    // indent minus marginX and posY to posY + 16, widened by marginY on both sides.
    ASSERT_EQ(font.rects.size(), 5u);
    EXPECT_EQ(font.rects[2].left, 10 + 30 - 3);
    EXPECT_EQ(font.rects[2].top, 240 - 5);
    EXPECT_EQ(font.rects[2].bottom, 240 + 16 + 5);

    font = {};
    // The filter leaves six lines, so the selection moves to the last one, Water.Enabled. The
    // header shows that path and the filter text four lines above posY.
    Keys("WAT", {true, false});  // the list shrinks under the selected line number
    tuning.DrawHeader(font, settings);
    ASSERT_EQ(font.texts.size(), 2u);
    EXPECT_EQ(font.texts[0].text, "Water.Enabled");
    EXPECT_EQ(font.texts[1].text, " (WAT)");
    EXPECT_EQ(font.texts[0].position.y, 240 - 4 * 16);
}

TEST(TuningShell, EscSavesEditsAndClosesOnlyWhenControlIsOn)
{
    // The file is removed first, so its existence afterwards can only come from the save made on
    // Escape.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vellmoor-tuning-shell";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "values.txt").string();
    std::filesystem::remove(file);

    TuningControl tuning;
    tuning.LoadFromText("EnableControl 0 (bool)\nTuning.EnableDraw 1 (bool)\nA 1\n");
    // While EnableControl is 0, Escape is not handled. Once it is 1, other keys are handled, and
    // Escape saves to the file and reports Close.
    EXPECT_EQ(OnTuningEditorKey(tuning, true, kEscape, {}, file), TuningKeyResult::NotHandled);
    tuning.Get("EnableControl", 0.0f) = 1.0f;
    tuning.Get("A", 0.0f) = 2.0f;
    EXPECT_EQ(OnTuningEditorKey(tuning, false, 'A', {}, file), TuningKeyResult::Handled);
    EXPECT_EQ(OnTuningEditorKey(tuning, true, kEscape, {}, file), TuningKeyResult::Close);
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove_all(dir);

    RecordingFont font;
    CTuningOverlay overlay;
    overlay.Draw(tuning, font, 1.0f);
    EXPECT_FALSE(font.texts.empty());
    const TuningDrawSettings settings = ReadTuningDrawSettings(tuning, 2.0f);
    EXPECT_EQ(settings.fontScale, 2.0f);
    // The colour parameter exists by this point even though the loaded text never declared it.
    EXPECT_TRUE(tuning.HasParameter("Tuning.Colors.Filter.b"));
}

}  // namespace
