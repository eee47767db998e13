// The orbit camera driven by faked keys and cursor, and its saved views on disk.

#include "platform/desktop/InputQueries.h"
#include "platform/desktop/WindowMessages.h"
#include "platform/system/ThreadTimers.h"
#include "saver/variants/RoundControlledCamera.h"
#include "support/LogCount.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace {

using testing_support::ScopedEnv;
using testing_support::ScratchDir;

// Installs itself as the platform's input queries for its lifetime and removes itself on
// destruction. A key in held reads as down through the high bit 0x8000, the cursor can be read and
// moved, and counter tracks the show and hide balance.
class FakeInput : public platform::desktop::InputQueries {
public:
    FakeInput() { platform::desktop::SetInputQueries(this); }
    ~FakeInput() override { platform::desktop::SetInputQueries(nullptr); }
    int16_t GetKeyState(int key) override { return held.count(key) ? static_cast<int16_t>(0x8000) : 0; }
    bool GetCursorPos(platform::desktop::CursorPoint* point) override
    {
        *point = cursor;
        return true;
    }
    bool SetCursorPos(int x, int y) override
    {
        cursor = {x, y};
        return true;
    }
    // Returns the new balance, so one hide gives -1 and a matching show brings it back to 0.
    int ShowCursor(bool show) override { return counter += show ? 1 : -1; }
    void SetCursor(const platform::desktop::CursorImage*) override {}
    platform::desktop::CursorImage ClassCursor() override { return {}; }

    std::set<int> held;
    platform::desktop::CursorPoint cursor{200, 200};
    int counter = 0;
};

// Returns the angle in radians between two vectors. The clamp keeps a cosine rounded just past 1
// or -1 from making acos return NaN.
float Angle(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z;
    return std::acos(std::clamp(dot / (D3DXVec3Length(&a) * D3DXVec3Length(&b)), -1.0f, 1.0f));
}

struct OrbitFixture : ::testing::Test {
    // Cursor state is shared between cameras, so it is reset before each test to keep a reference
    // cursor from an earlier test out.
    void SetUp() override { CRoundControlledCamera::ResetSharedCursorState(); }
    FakeInput input;
    CRoundControlledCamera camera{false};

    // One input update; the first call also sets the reference cursor.
    void Step() { camera.ProcessInput(); }
};

TEST_F(OrbitFixture, ANewCameraLooksAlongYFromHighAboveWithZUp)
{
    EXPECT_EQ(camera.GetLookDirection(), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(camera.GetEye(), D3DXVECTOR3(0.0f, 0.0f, 20000.0f));
    EXPECT_NEAR(camera.m_Up.z, 1.0f, 1e-6f);
    // The view's third column is the look direction, its last row the eye's projections.
    EXPECT_NEAR(camera.m_View._23, 1.0f, 1e-6f);
    EXPECT_NEAR(camera.m_View._43, 0.0f, 1e-3f);
    // With look (0, 1, 0), up (0, 0, 1) and the eye at (0, 0, 20000), _43 is -(look · eye) = 0 and
    // _42 is -(up · eye) = -20000.
    EXPECT_NEAR(camera.m_View._42, -20000.0f, 1e-2f);
}

TEST_F(OrbitFixture, MouseMovesTurnTheLookWithinTheLimits)
{
    input.held = {VK_LBUTTON};
    Step();  // sets the reference
    const D3DXVECTOR3 before = camera.GetLookDirection();
    // Moving 100 pixels to the right turns the look by 0.2 radians, which is 0.002 per pixel.
    input.cursor = {300, 200};
    Step();
    EXPECT_NEAR(Angle(before, camera.GetLookDirection()), 0.2f, 1e-4f);
    EXPECT_EQ(input.counter, -1) << "the cursor is hidden while the mouse looks";

    // Leaving the box puts the cursor back at 200 without a jump: the same move as inside it.
    const D3DXVECTOR3 inside = camera.GetLookDirection();
    input.cursor = {450, 200};
    Step();
    // The cursor at 450 was 150 pixels on from 300, and after that move is used the cursor is put
    // back to 200.
    EXPECT_EQ(input.cursor.x, 200);
    EXPECT_NEAR(Angle(inside, camera.GetLookDirection()), 0.3f, 1e-4f);  // 150 pixels right
    const D3DXVECTOR3 after = camera.GetLookDirection();
    // The reference was also set to 200, so a step with the cursor still at 200 turns nothing.
    Step();
    EXPECT_NEAR(Angle(after, camera.GetLookDirection()), 0.0f, 1e-6f) << "the put-back made a move";

    // Releasing the button shows the cursor where it was hidden.
    input.held.clear();
    Step();
    EXPECT_EQ(input.counter, 0);
    EXPECT_EQ(input.cursor.x, 200);
    EXPECT_EQ(input.cursor.y, 200);
}

TEST_F(OrbitFixture, EnforcedLimitsDropTheVerticalPartOfAMoveThatLeavesThem)
{
    camera.SetControlOptions(true, true, true, true);
    // The range 1.25 to 1.37 has its centre at 1.31, where the look is placed.
    camera.SetLookLimits(1.25f, 1.37f);  // the look 1.31 from the direction toward the target
    const D3DXVECTOR3 toTarget = -camera.GetEye();
    ASSERT_NEAR(Angle(camera.GetLookDirection(), toTarget), 1.31f, 1e-4f);
    input.held = {VK_LBUTTON};
    Step();
    const D3DXVECTOR3 before = camera.GetLookDirection();
    // Each pass first moves 10 pixels right, then moves 10 pixels back together with the vertical
    // part.
    for (int dy : {380, -380}) {  // 0.114 radians up or down: out of the limits either way
        input.cursor = {210, 200};
        Step();
        const D3DXVECTOR3 horizontal = camera.GetLookDirection();
        input.cursor = {200, 200 + dy};
        Step();
        EXPECT_NEAR(Angle(camera.GetLookDirection(), toTarget), 1.31f, 1e-4f) << dy;
        // 10 pixels back about d', which is 1.31 from the look direction.
        EXPECT_NEAR(Angle(camera.GetLookDirection(), horizontal), 0.02f * std::sin(1.31f), 1e-4f)
            << dy << ": the horizontal part stays";
        // With the vertical part dropped, the 10 pixels right and the 10 pixels back cancel, and
        // the look ends where it began.
        EXPECT_NEAR(Angle(camera.GetLookDirection(), before), 0.0f, 1e-3f) << dy;
    }
}

TEST_F(OrbitFixture, KeysOrbitZoomAndRoll)
{
    input.held = {VK_END};
    for (int i = 0; i < 50; ++i)
        Step();
    // 50 steps with End held move the eye from 20000 to 25000 away, 100 per step.
    EXPECT_NEAR(D3DXVec3Length(&camera.GetEye()), 25000.0f, 0.5f);

    input.held = {VK_LEFT};
    Step();
    EXPECT_NEAR(D3DXVec3Length(&camera.GetEye()), 25000.0f, 0.5f) << "orbiting keeps the distance";
    // The eye started on the z axis, so one Left step orbits it 0.01 radians away from that axis
    // while keeping its distance.
    EXPECT_NEAR(Angle(camera.GetEye(), D3DXVECTOR3(0, 0, 1)), 0.01f, 1e-4f);

    input.held = {VK_DELETE};
    Step();
    // Delete rolls by -0.01 radians per step.
    EXPECT_NEAR(camera.m_Roll, -0.01f, 1e-7f);

    // In letter-key mode, R zooms out like End: one step adds 100 to 25000.
    camera.m_bLetterKeys = true;
    input.held = {'R'};
    Step();
    EXPECT_NEAR(D3DXVec3Length(&camera.GetEye()), 25100.0f, 0.5f);
}

TEST_F(OrbitFixture, DigitKeysStoreClearAndRecallViews)
{
    camera.m_Eye = {1.0f, 2.0f, 3.0f};
    // Control with a digit stores the current view in that slot, the digit alone recalls it, and
    // Shift with the digit clears it.
    input.held = {VK_CONTROL, '3'};
    Step();
    EXPECT_TRUE(camera.m_SavedViews[3].IsInUse());
    // Vector 0 of the saved record holds the eye.
    EXPECT_EQ(camera.m_SavedViews[3].GetVector(0), D3DXVECTOR3(1.0f, 2.0f, 3.0f));

    camera.m_Eye = {7.0f, 7.0f, 7.0f};
    input.held = {'3'};
    Step();
    EXPECT_EQ(camera.GetEye(), D3DXVECTOR3(1.0f, 2.0f, 3.0f));

    input.held = {VK_SHIFT, '3'};
    Step();
    EXPECT_FALSE(camera.m_SavedViews[3].IsInUse());
    camera.m_Eye = {7.0f, 7.0f, 7.0f};
    input.held = {'3'};
    Step();
    // A cleared slot recalls nothing, so the eye stays where the test put it.
    EXPECT_EQ(camera.GetEye(), D3DXVECTOR3(7.0f, 7.0f, 7.0f));
}

TEST_F(OrbitFixture, LookLimitsReCentreOnTheSameSide)
{
    // The limits 0.2 and 1.0 centre at 0.6 from the direction toward the target, and the look
    // stays on its original side, with positive y.
    camera.SetLookLimits(0.2f, 1.0f);
    const D3DXVECTOR3 toTarget = -camera.GetEye();
    EXPECT_NEAR(Angle(camera.GetLookDirection(), toTarget), 0.6f, 1e-5f);
    EXPECT_GT(camera.GetLookDirection().y, 0.0f);
}

TEST_F(OrbitFixture, TheEyeAtTheTargetKeepsTheLastView)
{
    const D3DXMATRIX before = camera.m_View;
    // With the eye on the target there is no direction toward it, and the view matrix is left as
    // it was.
    camera.m_Eye = camera.m_Target;
    camera.UpdateView();
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(camera.m_View(r, c), before(r, c));
}

TEST(OrbitCamera, ControlKeysFollowTheKeyMode)
{
    CRoundControlledCamera camera(false);
    using namespace platform::desktop;
    // Mouse button, Control, Caps Lock, the digits and 255 are control keys in both modes. W and F
    // count only with letter keys, Left, Page Down and Delete only without them, and Escape and Q
    // in neither mode.
    const struct {
        int key;
        bool cursorMode, letterMode;
    } cases[] = {
        {VK_LBUTTON, true, true}, {VK_CONTROL, true, true}, {VK_CAPITAL, true, true}, {'0', true, true},
        {'9', true, true},        {255, true, true},        {'W', false, true},       {'F', false, true},
        {VK_LEFT, true, false},   {VK_NEXT, true, false},   {VK_DELETE, true, false}, {VK_ESCAPE, false, false},
        {'Q', false, false},
    };
    for (const auto& c : cases) {
        camera.m_bLetterKeys = false;
        EXPECT_EQ(camera.IsControlKey(c.key), c.cursorMode) << c.key;
        camera.m_bLetterKeys = true;
        EXPECT_EQ(camera.IsControlKey(c.key), c.letterMode) << c.key;
    }
}

TEST(OrbitCamera, TheSlotsCameraReadsInputEveryTwentyMilliseconds)
{
    CRoundControlledCamera::ResetSharedCursorState();
    FakeInput input;
    input.held = {VK_END};
    CControlledCamera* camera = CRoundControlledCamera::Instance(false);
    EXPECT_EQ(CRoundControlledCamera::Instance(true), camera) << "one camera in the slot";
    // The first run only starts the timer's clock at 1000. The camera steps once 20 ms later, at
    // 1020, and not at 1019.
    platform::system::RunDueThreadTimers(1000);  // starts the timer's clock
    platform::system::RunDueThreadTimers(1019);
    EXPECT_NEAR(D3DXVec3Length(&camera->GetEye()), 20000.0f, 0.5f);
    platform::system::RunDueThreadTimers(1020);
    // One step with End held adds 100 to the starting distance of 20000.
    EXPECT_NEAR(D3DXVec3Length(&camera->GetEye()), 20100.0f, 0.5f);
    CControlledCamera::DestroyInstance();
    EXPECT_EQ(CControlledCamera::GetInstance(), nullptr);
    // This timer run happens after destruction, with no camera in the slot.
    platform::system::RunDueThreadTimers(2000);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(OrbitCamera, SavedViewsSurviveARunAndKeepTheFreeFlyBytes)
{
    ScratchDir dir;
    // Points the state directory at a scratch directory, so the states file is written and read
    // there.
    ScopedEnv state("XDG_STATE_HOME", dir.Path());
    {
        CRoundControlledCamera camera(true);
        // The scratch directory holds no states file yet, so nothing is restored.
        EXPECT_FALSE(camera.m_bStateRestored);
        camera.m_Eye = {5.0f, 6.0f, 7.0f};
        camera.m_Roll = 0.25f;
        FakeInput input;
        CRoundControlledCamera::ResetSharedCursorState();
        input.held = {VK_CONTROL, '1'};
        // Control with 1 stores the view in slot 1, including the eye and the roll.
        camera.ProcessInput();
        for (std::size_t i = 36; i < 100; ++i)
            camera.m_SavedViews[1].bytes[i] = static_cast<uint8_t>(i);  // the free-fly camera's matrix
    }
    // The camera's destruction at the end of the block above wrote the states file read here.
    const std::vector<char> bytes = FileBytes(CControlledCamera::StatesFilePath());
    // 1280 bytes are ten records of 128 bytes. Slot 1's record starts at byte 128, so the bytes
    // set at 36 to 99 sit at 164 to 227.
    ASSERT_EQ(bytes.size(), 1280u);
    for (std::size_t i = 36; i < 100; ++i)
        EXPECT_EQ(static_cast<uint8_t>(bytes[128 + i]), i);

    CRoundControlledCamera again(true);
    // A camera made with true restores state on construction, here the eye and roll, and keeps
    // slot 1's extra bytes as written.
    EXPECT_TRUE(again.m_bStateRestored);
    EXPECT_EQ(again.GetEye(), D3DXVECTOR3(5.0f, 6.0f, 7.0f));
    EXPECT_FLOAT_EQ(again.m_Roll, 0.25f);
    for (std::size_t i = 36; i < 100; ++i)
        EXPECT_EQ(again.m_SavedViews[1].bytes[i], i);
}

TEST(OrbitCamera, ShortAndCorruptFilesRestoreOnlySoundRecords)
{
    ScratchDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.Path());
    std::filesystem::create_directories(dir.Path() + "/Mosswick");
    auto write = [](const std::vector<uint8_t>& bytes) {
        std::ofstream file(CControlledCamera::StatesFilePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    ControlledCameraRecord sound;
    sound.SetVector(0, {1.0f, 1.0f, 1.0f});
    sound.SetInUse(true);
    // The broken copy differs from the sound one only by a NaN near value.
    ControlledCameraRecord broken = sound;
    broken.SetFloat(ControlledCameraRecord::kNear, NAN);

    // Each record is 128 bytes. A length that ends inside a record, or a record holding a NaN,
    // leaves slot 1 unrestored, while more than ten whole records followed by extra bytes still
    // restore it.
    const struct {
        const char* what;
        std::vector<ControlledCameraRecord> records;
        std::size_t extraBytes;
        bool restored;
    } cases[] = {
        {"empty", {}, 0, false},
        {"one record and a half", {sound}, 64, false},
        {"two records, the second cut", {sound}, 127, false},
        {"two sound records", {sound, sound}, 0, true},
        {"a record that is not a number", {sound, broken}, 0, false},
        {"longer than ten records", {sound, sound, sound, sound, sound, sound, sound, sound, sound, sound, sound}, 5,
         true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        for (const auto& record : c.records)
            bytes.insert(bytes.end(), record.bytes.begin(), record.bytes.end());
        // Extra bytes are filled with 0xAB to make the cut and trailing parts.
        bytes.resize(bytes.size() + c.extraBytes, 0xAB);
        write(bytes);
        CRoundControlledCamera camera(false);
        camera.LoadStates();
        // Slot 1 counts only if it is in use and restoring from it succeeds. The sound record's
        // eye is (1, 1, 1), and without a restore the eye stays at the default (0, 0, 20000).
        const bool restored = camera.m_SavedViews[1].IsInUse() && camera.RestoreFromRecord(1);
        EXPECT_EQ(restored, c.restored) << c.what;
        EXPECT_EQ(camera.GetEye(), c.restored ? D3DXVECTOR3(1.0f, 1.0f, 1.0f) : D3DXVECTOR3(0.0f, 0.0f, 20000.0f))
            << c.what;
    }
    // The NaN record is reported in the log with the words "not a number".
    EXPECT_GE(testing_support::LogCount("not a number"), 1u);
}

}  // namespace
