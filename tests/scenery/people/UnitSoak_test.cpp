// A long deterministic run: 80 units walking between random places of a 60 x 60 surface cut by
// walls with narrow gaps, in fixed 1/30 s steps, with each of the two collision algorithms. Nothing
// may turn NaN, every unit must keep arriving, the bookkeeping and the Lua heap must stay flat, and
// a second run must reproduce the first one's first minutes exactly. VELLMOOR_PEOPLE_SOAK_MINUTES
// lengthens the run (the long timed run uses it).

#include "PeopleTestSupport.h"
#include "Utils/Timer.h"

#include <cmath>
#include <cstdlib>

namespace {

using namespace PeopleTest;

constexpr int kUnits = 80;
constexpr int kFramesPerSecond = 30;
constexpr int kSide = 60;
// The second run, which only shows that the first can be repeated, stops here: a difference between
// two runs spreads through the units' collisions within seconds.
constexpr int kRepeatMinutes = 3;

// Walls along y = 20, y = 40 and x = 30, each with gaps of one or two cells.
bool IsWall(int row, int column)
{
    const bool rowWall = (row == 20 || row == 40) && column % 12 != 5 && column % 12 != 6;
    const bool columnWall = column == 30 && row % 15 != 7;
    return rowWall || columnWall;
}

const char* kScript = R"(function lua_Proxy:Init() end
arrivals = 0
function Unit:Wander()
    while true do
        local x, y
        repeat x = math.random(1, 59) until x ~= 30
        repeat y = math.random(1, 59) until y ~= 20 and y ~= 40
        repeat self:FollowPath(x, y, 0) coroutine.yield() until self:OnPosition()
        arrivals = arrivals + 1
    end
end
function UnitManager:Init()
    for i = 1, 80 do
        local u = self:AddUnit("M_dummy", "M", "_M", "Wander")
        u:ForceSetPosition(1 + (i % 10) * 5.5, 2 + math.floor(i / 10) * 2, 0)
    end
end
)";

struct SoakFigures {
    std::vector<float> positions;  // x, y of every unit at the end
    std::vector<float> positionsAtRepeat;  // the same after kRepeatMinutes
    double arrivals = 0, arrivalsAtRepeat = 0;
    double luaKilobytesAtFive = 0, luaKilobytesAtEnd = 0;
    size_t logAtFive = 0, logAtEnd = 0;
    size_t recordsAtFive = 0, recordsAtEnd = 0;
    float longestWithoutArrival = 0;
    std::string firstFault;
};

class SoakRun : public PeopleFixture {
public:
    void TestBody() override {}

    SoakFigures Run(int minutes, bool pairwiseCollisions)
    {
        Units::g_UseAltCollisionAlgorithm = pairwiseCollisions ? 1.0f : 0.0f;
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(1.0f / kFramesPerSecond);
        GetGlobalTimer()->SetTime(0.0f);
        SoakFigures figures;
        LogWatch log;
        if (!Start(kScript, 50'000'000)) {
            figures.firstFault = "start failed:\n" + log.Text();
            return figures;
        }
        LaySurface();
        const auto& units = controller->GetManager()->GetUnits();
        std::vector<float> lastArrival(units.size(), 0.0f);
        std::vector<bool> wasOn(units.size(), true);
        const int frames = minutes * 60 * kFramesPerSecond;
        for (int frame = 1; frame <= frames && figures.firstFault.empty(); ++frame) {
            GetGlobalTimer()->Update();
            controller->Update();
            const float now = static_cast<float>(frame) / kFramesPerSecond;
            for (size_t i = 0; i < units.size(); ++i) {
                const CUnit& u = *units[i];
                const D3DXVECTOR3 &p = u.m_vPosition, &d = u.m_vDirection;
                if (!std::isfinite(p.x + p.y + p.z + d.x + d.y + d.z) || !std::isfinite(u.m_fAngle))
                    figures.firstFault = u.m_Name + " went NaN at frame " + std::to_string(frame);
                const bool arrived = u.m_bOnPosition && u.m_vDestination.x != FLT_MAX;
                if (arrived && !wasOn[i])
                    lastArrival[i] = now;
                wasOn[i] = u.m_bOnPosition;
                figures.longestWithoutArrival = std::max(figures.longestWithoutArrival, now - lastArrival[i]);
            }
            if (frame == kRepeatMinutes * 60 * kFramesPerSecond) {
                figures.positionsAtRepeat = Positions();
                figures.arrivalsAtRepeat = GlobalNumber(L(), "arrivals");
            }
            if (frame == frames / 2) {
                lua_gc(L(), LUA_GCCOLLECT, 0);
                figures.luaKilobytesAtFive = lua_gc(L(), LUA_GCCOUNT, 0);
                figures.logAtFive = log.Text().size();
                figures.recordsAtFive = Records();
            }
        }
        lua_gc(L(), LUA_GCCOLLECT, 0);
        figures.luaKilobytesAtEnd = lua_gc(L(), LUA_GCCOUNT, 0);
        figures.logAtEnd = log.Text().size();
        figures.recordsAtEnd = Records();
        figures.arrivals = GlobalNumber(L(), "arrivals");
        figures.positions = Positions();
        controller.reset();
        SetTimerMode(0);
        Units::g_UseAltCollisionAlgorithm = 0.0f;
        return figures;
    }

private:
    void LaySurface()
    {
        UnitSurface& surface = controller->GetSurface();
        surface.InitGrid(0.0f, 0.0f, kSide, kSide, kSide + 1, kSide + 1);
        for (int row = 0; row <= kSide; ++row)
            for (int column = 0; column <= kSide; ++column)
                if (!IsWall(row, column))
                    surface.AddNode(row, column, 0.0f);
        surface.FinishLoad(controller->GetSurfaceObject());
    }
    std::vector<float> Positions() const
    {
        std::vector<float> positions;
        for (const auto& unit : controller->GetManager()->GetUnits()) {
            positions.push_back(unit->m_vPosition.x);
            positions.push_back(unit->m_vPosition.y);
        }
        return positions;
    }
    size_t Records() const
    {
        size_t count = controller->GetManager()->GetCollisions().GetRecords().size();
        for (const auto& unit : controller->GetManager()->GetUnits())
            count += unit->m_Coroutines.size() + unit->m_Colliding.size() + unit->m_NearUnits.size();
        return count;
    }
};

int SoakMinutes()
{
    const char* text = std::getenv("VELLMOOR_PEOPLE_SOAK_MINUTES");
    const int minutes = text ? std::atoi(text) : 0;
    return minutes >= kRepeatMinutes ? minutes : 10;
}

// The parameter: the manager's pairwise collision handling instead of the units' own.
class UnitSoak : public ::testing::TestWithParam<bool> {};

TEST_P(UnitSoak, EightyUnitsWalkForTenMinutesDeterministically)
{
    const int minutes = SoakMinutes();
    SoakFigures first, second;
    {
        SoakRun run;
        first = run.Run(minutes, GetParam());
    }
    ASSERT_EQ(first.firstFault, "");
    {
        SoakRun run;
        second = run.Run(kRepeatMinutes, GetParam());
    }
    ASSERT_EQ(second.firstFault, "");
    EXPECT_EQ(first.positionsAtRepeat, second.positions) << "two runs differ";
    EXPECT_EQ(first.arrivalsAtRepeat, second.arrivals);
    ASSERT_EQ(first.positions.size(), static_cast<size_t>(2 * kUnits));

    EXPECT_LE(first.longestWithoutArrival, 60.0f) << "a unit went a minute without arriving";
    EXPECT_GT(first.arrivals, kUnits * minutes) << "fewer than one arrival per unit and minute";
    EXPECT_EQ(first.logAtEnd, first.logAtFive) << "the log grew in the second half";
    EXPECT_LE(first.recordsAtEnd, first.recordsAtFive + kUnits) << "records grew in the second half";
    EXPECT_LE(first.luaKilobytesAtEnd, first.luaKilobytesAtFive * 1.1 + 64.0) << "the Lua heap grew in the second half";
    std::printf("soak (%s collisions): %d min, %.0f arrivals, longest without arrival %.1f s, Lua %.0f -> %.0f KB, log %zu -> %zu\n",
                GetParam() ? "pairwise" : "own", minutes, first.arrivals, first.longestWithoutArrival, first.luaKilobytesAtFive,
                first.luaKilobytesAtEnd, first.logAtFive, first.logAtEnd);
}

// One instantiation per algorithm: each is a suite of its own, so the two long runs go side by side.
INSTANTIATE_TEST_SUITE_P(OwnCollisions, UnitSoak, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(PairwiseCollisions, UnitSoak, ::testing::Values(true));

}  // namespace
