// The controller of a walk surface: error reports with script context, the start sequence with its
// surface globals, and the faults of the start (errors, a script that never yields, missing files).

#include "PeopleTestSupport.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexReplace;

namespace {

using namespace PeopleTest;

// The log text without the time stamp the log puts in front of every line.
std::string Untimed(const std::string& text)
{
    // Matches a run of digits and colons followed by " - " at the text start or after a newline,
    // and $1 puts the newline back. "12:03:04 - init ran\n" becomes "init ran\n". The regex is
    // static, so it is compiled once.
    static const std::regex kStamp = MakeRegex("(^|\n)[0-9:]+ - ");
    return RegexReplace(text, kStamp, "$1");
}

// Numbered(2, "\n") gives "line1\nline2\n"; the end string lets the same text be made with CRLF
// endings.
std::string Numbered(int lines, const char* end)
{
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += "line" + std::to_string(i) + end;
    return text;
}

TEST(FormatLuaError, ShowsTwoLinesAroundTheFailingOne)
{
    const std::string crlf = Numbered(20, "\r\n"), lf = Numbered(20, "\n");
    struct Case {
        const char* what;
        std::string source;
        std::string message;
        std::string expected;
    };
    const Case cases[] = {
        {"line 12, CRLF", crlf, "Units.lua:12: attempt to call nil",
         "[Units.lua] Units.lua:12: attempt to call nil\n10: line10\n11: line11\n"
         "12: line12 <<<--- attempt to call nil\n13: line13\n14: line14\n"},
        {"line 12, LF", lf, "Units.lua:12: boom",
         "[Units.lua] Units.lua:12: boom\n10: line10\n11: line11\n12: line12 <<<--- boom\n13: line13\n14: line14\n"},
        {"line 1", crlf, "x:1: bad", "[Units.lua] x:1: bad\n1: line1 <<<--- bad\n2: line2\n3: line3\n"},
        {"last digits between colons on the first line", lf, "a:3:b:5: oops\nat:9:",
         "[Units.lua] a:3:b:5: oops\nat:9:\n3: line3\n4: line4\n5: line5 <<<---\n6: line6\n7: line7\n"},
        {"no line number", lf, "script ran too long", "[Units.lua] script ran too long\n"},
        {"past the end", Numbered(2, "\n"), "f:3: end", "[Units.lua] f:3: end\n1: line1\n2: line2\n3:  <<<--- end\n4: \n5: \n"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        // FormatLuaError writes to the log rather than returning text, so each case reads it back
        // from its own LogWatch.
        UnitController::FormatLuaError("Units.lua", c.source.c_str(), c.message);
        EXPECT_EQ(Untimed(log.Text()), c.expected) << c.what;
    }
}

class ControllerTest : public PeopleFixture {};

TEST_F(ControllerTest, StartsWithGlobalsAndGridAndStepsEveryFrame)
{
    LogWatch log;
    // The script sets UnitSurface to "Elsewhere", but Init reads "Unit_walk_01", so the controller
    // sets that global before Init runs. A missing file in dofileFromStorage is logged, and Init
    // goes on to the next line.
    ASSERT_TRUE(Start(R"(
UnitSurface = "Elsewhere"
LoadSurface = true
WidthCells = 10
HeightCells = 10
function lua_Proxy:Init() end
frames = 0
function lua_Proxy:Render() frames = frames + 1 end
function UnitManager:Init()
    initSurface = UnitSurface
    _ToLog("init ran")
    dofileFromStorage("Broken.lua")
    afterBroken = true
end
)"));
    EXPECT_EQ(GlobalString(L(), "initSurface"), "Unit_walk_01");
    EXPECT_TRUE(log.Has("init ran\n"));
    EXPECT_TRUE(log.Has("Error at UnitController::RunLuaFiles failed to open file 'Broken.lua'\n"));
    EXPECT_TRUE(log.Has("Generating surface Unit_walk_01.bin at UnitController::InitRegularNet.\n"));
    EXPECT_TRUE(controller->GetSurface().IsReady());
    EXPECT_EQ(controller->GetSurface().GetCellsX(), 10);
    // The generated walk surface is an object in the scene but is kept hidden.
    EXPECT_FALSE(scene->GetGeomObject("Unit_walk_01")->IsVisible());
    EXPECT_EQ(RunLua(L(), R"(
        assert(afterBroken and type(Manager_Coroutine) == "thread" and type(Proxy_Coroutine) == "thread")
        assert(getmetatable(Manager) == UnitManager and tostring(Manager):match("^UnitManager %(%x+%)$"))
        assert(debug == nil and io == nil and package == nil)
    )"),
              "");
    // lua_Proxy:Render runs once per frame, so three frames count 3.
    Frames(3);
    EXPECT_EQ(GlobalNumber(L(), "frames"), 3);
}

TEST_F(ControllerTest, CellCountsComeFromTheCellSizeWhenEitherIsMissing)
{
    // WidthCells is missing, so both counts come from the cell size. The HeightCells of 500 is
    // ignored, and both counts are 5.
    ASSERT_TRUE(Start("HeightCells = 500\nCellSize = 2\nfunction lua_Proxy:Init() end\nfunction UnitManager:Init() end\n"));
    EXPECT_EQ(controller->GetSurface().GetCellsX(), 5);
    EXPECT_EQ(controller->GetSurface().GetCellsY(), 5);
}

TEST_F(ControllerTest, FailedStartsAreLoggedAndNeverStepped)
{
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"error in Init",
         "function lua_Proxy:Init() end\r\nfunction UnitManager:Init()\r\n  local x = nil\r\n  x.y = 1\r\nend\r\n",
         {"Error in UnitManager:Init()\n", "4:   x.y = 1 <<<--- attempt to index local 'x' (a nil value)\n"}},
        {"Init never yields", "function lua_Proxy:Init() end\nfunction UnitManager:Init() while true do end end\n",
         {"Error in UnitManager:Init()\n", "script ran too long"}},
        {"surface script never ends", "while true do end\n", {"[Units.lua] ", "script ran too long"}},
        {"syntax error", "function (\n", {"[Units.lua] Units.lua:1:", "1: function ( <<<---"}},
        {"bytecode refused", "\x1bLJ", {"precompiled chunks are refused"}},
    };
    // Each budget escape is tried twice: once inside UnitManager:Init, and once as the whole
    // surface script. The two failures are logged differently.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const char* escape : kBudgetEscapes) {
        all.push_back({escape, std::string("function lua_Proxy:Init() end\nfunction UnitManager:Init() ") + escape + " end\n",
                       {"Error in UnitManager:Init()\n", "script ran too long"}});
        all.push_back({escape, escape, {"[Units.lua] ", "script ran too long"}});
    }
    for (const Case& c : all) {
        LogWatch log;
        // The second argument is passed so each case fails quickly.
        EXPECT_FALSE(Start(c.script, 200'000)) << c.what;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.Has(line)) << c.what << ": " << line << "\n" << log.Text();
        // A frame after a failed start must run and return; the scripts must not be stepped.
        Frames(1);
    }
}

TEST_F(ControllerTest, MissingUtilityScriptStopsTheStart)
{
    // The start loads UnitUtil.lua before the surface script. Without it, the start fails and logs
    // the file name.
    std::filesystem::remove(dir / "UnitUtil.lua");
    LogWatch log;
    EXPECT_FALSE(Start("function UnitManager:Init() end\n"));
    EXPECT_TRUE(log.Has("Error at UnitController::RunLuaFiles failed to open file 'UnitUtil.lua'\n"));
}

}  // namespace
