// The sun's billboard and lens flares on the recording device: the square's corners and states,
// the projection of the sun, and the flares' fade with a fixed-step clock, a frame behind the
// occlusion query, including a sun behind the camera, a query late or never answering, equal hide
// angles and zero fade times.

#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/TuningControl.h"
#include "scenery/environment/BillBoard.h"
#include "scenery/environment/LensFlares.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>
#include <vector>

namespace {

using platform::d3d9::DrawRecord;

constexpr float kPi = std::numbers::pi_v<float>;

// Reinterprets the recorded user-pointer vertex bytes as screen vertices. The count is the byte
// size divided by the vertex size, so a trailing partial vertex would be dropped.
std::vector<SpecularScreenVertex> DrawnVertices(const DrawRecord& draw)
{
    std::vector<SpecularScreenVertex> vertices(draw.UserVertices.size() / sizeof(SpecularScreenVertex));
    std::memcpy(vertices.data(), draw.UserVertices.data(), vertices.size() * sizeof(SpecularScreenVertex));
    return vertices;
}

// Billboards are placed by a matrix whose translation row holds the screen pixel. For example,
// PixelAt(400, 300) is the middle of the 800 by 600 target the tests use.
D3DXMATRIX PixelAt(float x, float y)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, 0);
    return m;
}

// A camera at the origin looking along +Z, 45 degrees high, 4:3, from 1 to 100.
void LookAlongZ()
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    D3DXMATRIX view, projection;
    // With an identity view, world and view space coincide. A sun translated to (0, 0, 10)
    // therefore lies on the axis ten units ahead and projects to the screen centre.
    D3DXMatrixIdentity(&view);
    D3DXMatrixPerspectiveFovLH(&projection, kPi / 4, 4.0f / 3.0f, 1.0f, 100.0f);
    helper->SetTransform(D3DTS_VIEW, &view);
    helper->SetTransform(D3DTS_PROJECTION, &projection);
}

// The square is 256 pixels wide around (400, 300). 400 − 128 = 272 and 300 − 128 = 172 give the
// first corner, and the bounding box 272..528 by 172..428 holds at either rotation.
TEST(BillBoard, CoversItsRotatedSquareAdditivelyWithItsAlpha)
{
    RecordingDeviceHolder holder(800, 600);
    holder.device->BeginScene();
    // No file of this name exists, so the billboard is built and drawn without a texture.
    BillBoard billboard(holder.device, "missing.dds", PixelAt(400, 300), true);
    EXPECT_EQ(billboard.m_pTexture, nullptr) << "a texture that does not load draws without one";
    const struct {
        float rotation;
        uint8_t alpha;
        float firstX, firstY;  // where the corner (-h, -h) lands
    } cases[] = {{0.0f, 255, 272, 172}, {kPi / 2, 0, 528, 172}};
    for (const auto& c : cases) {
        holder.device->ClearDraws();
        billboard.m_Rotation = c.rotation;
        billboard.m_Alpha = c.alpha;
        billboard.Render();
        ASSERT_EQ(holder.device->Draws().size(), 1u);
        const DrawRecord& draw = holder.device->Draws()[0];
        EXPECT_EQ(draw.Call, "DrawIndexedPrimitiveUP");
        EXPECT_EQ(draw.FVF, 452u);
        EXPECT_EQ(draw.PrimitiveCount, 2u);
        EXPECT_EQ(draw.RenderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
        EXPECT_EQ(draw.RenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
        // With neither depth test nor depth write, the billboard overlays the scene whatever its
        // depth.
        EXPECT_EQ(draw.RenderStates[D3DRS_ZENABLE], 0u);
        EXPECT_EQ(draw.RenderStates[D3DRS_ZWRITEENABLE], 0u);
        // The alpha sits in the top byte over white: 255 gives 0xFFFFFFFF and 0 gives 0x00FFFFFF.
        EXPECT_EQ(draw.RenderStates[D3DRS_TEXTUREFACTOR], (static_cast<DWORD>(c.alpha) << 24) | 0xFFFFFFu);
        const std::vector<SpecularScreenVertex> v = DrawnVertices(draw);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(v[0].x, c.firstX, 1e-3f);
        EXPECT_NEAR(v[0].y, c.firstY, 1e-3f);
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const SpecularScreenVertex& vertex : v) {
            minX = std::min(minX, vertex.x), maxX = std::max(maxX, vertex.x);
            minY = std::min(minY, vertex.y), maxY = std::max(maxY, vertex.y);
            // The vertices are pre-transformed (rhw 1) and white. The billboard's alpha comes only
            // from the texture factor checked above.
            EXPECT_EQ(vertex.rhw, 1.0f);
            EXPECT_EQ(vertex.diffuse, 0xFFFFFFFFu);
        }
        EXPECT_NEAR(minX, 272, 1e-3f);
        EXPECT_NEAR(maxX, 528, 1e-3f);
        EXPECT_NEAR(minY, 172, 1e-3f);
        EXPECT_NEAR(maxY, 428, 1e-3f);
    }
    // Render must undo its state changes before it returns, leaving the device's state level at
    // zero.
    EXPECT_EQ(CGraphicsDevice::Instance()->GetStateLevel(), 0u) << "the states are restored";
    holder.device->EndScene();
}

TEST(BillBoard, TakesAlphaFromColourOnlyForJpgAndBmpWithTheFlag)
{
    const struct {
        const char* name;
        bool flag, expected;
    } cases[] = {{"halo.jpg", true, true}, {"HALO.JPG", true, true}, {"halo.bmp", true, true},
                 {"halo.dds", true, false}, {"halo.png", true, false}, {"halo.jpg", false, false}, {"pg", true, false}};
    // The extension check ignores case (HALO.JPG) and needs the flag. A name too short to carry an
    // extension, such as "pg", yields false.
    for (const auto& c : cases)
        EXPECT_EQ(BillBoard::TakesAlphaFromColor(c.name, c.flag), c.expected) << c.name << " " << c.flag;
}

TEST(ProjectToScreen, ThePointOnTheAxisIsTheCentreAndAPointBehindHasANegativeRhw)
{
    RecordingDeviceHolder holder(800, 600);
    LookAlongZ();
    // Colours and texture coordinates get distinct values, so any overwrite by the projection
    // would show.
    SpecularScreenVertex vertex{0, 0, 0, 0, 0x12345678u, 0x9ABCDEF0u, 0.25f, 0.75f};
    D3DXMATRIX ahead;
    D3DXMatrixTranslation(&ahead, 0, 0, 10);
    ProjectToScreen(holder.device, ahead, vertex);
    // The camera looks along +Z, so a point on the axis lands at half of 800 by 600.
    EXPECT_FLOAT_EQ(vertex.x, 400);
    EXPECT_FLOAT_EQ(vertex.y, 300);
    EXPECT_GT(vertex.rhw, 0);
    EXPECT_EQ(vertex.diffuse, 0x12345678u) << "the other members stay";
    EXPECT_EQ(vertex.u, 0.25f);
    D3DXMATRIX behind;
    // The point at z = −10 is behind the camera; the sign of rhw is what marks such points.
    D3DXMatrixTranslation(&behind, 1, 1, -10);
    ProjectToScreen(holder.device, behind, vertex);
    EXPECT_LT(vertex.rhw, 0);
    D3DXMATRIX beyond;
    // At 1000 units the point lies beyond the far plane at 100, and its depth comes back clamped
    // to 1.
    D3DXMatrixTranslation(&beyond, 0, 0, 1000);
    ProjectToScreen(holder.device, beyond, vertex);
    EXPECT_EQ(vertex.z, 1.0f) << "lowered to the viewport's MaxZ";
}

// The fade clock steps 0.1 s at each Update.
class FlareClock : public CTimer {
public:
    // Each Update adds exactly 0.1 s. A fade of 0.5 s therefore moves the level by 0.2 a frame,
    // and one of 1 s by 0.1.
    void Update() override { m_Time += 0.1; }
    double GetTime() override { return m_Time; }
    void SetTime(float time) override { m_Time = time; }

private:
    double m_Time = 0;
};

// Every test starts with a sun ten units down the view axis and two untextured flares. Drawing
// happens inside a scene opened in the constructor and closed in the destructor.
class LensFlaresTest : public ::testing::Test {
protected:
    LensFlaresTest()
    {
        D3DXMATRIX sun;
        D3DXMatrixTranslation(&sun, 0, 0, 10);
        flares = std::make_unique<LensFlaresSystem>(holder.device, sun, 400, 300, &clock);
        flares->AddFlare(std::make_unique<BillBoard>(holder.device, "none.dds", PixelAt(0, 0), true), 0.0f, 1.0f);
        flares->AddFlare(std::make_unique<BillBoard>(holder.device, "none.dds", PixelAt(0, 0), true), 0.0f, 1.0f);
        // The occlusion query's time-out is measured on wallSeconds. Only Step advances it, so a
        // time-out falls on a known frame.
        flares->m_SunQuery.SetClock([this] { return wallSeconds; });
        LookAlongZ();
        holder.device->BeginScene();
    }
    ~LensFlaresTest() override { holder.device->EndScene(); }
    // Sun seen or not this frame; the clocks step before the answer. The level returned follows the
    // previous frame's query.
    float Step(bool seen)
    {
        clock.Update();
        wallSeconds += kFrameSeconds;
        // The result set here is what the query drawn in this call will report. UpdateVisibility
        // reads the previous query's answer, hence the frame of lag.
        holder.device->SetOcclusionResult(seen ? 1 : 0);
        // rhw 0.1 is positive, so the sun is in front of the camera; the behind-the-camera test
        // uses −0.1.
        return flares->UpdateVisibility(SpecularScreenVertex{400, 300, 0.5f, 0.1f, 0, 0, 0, 0});
    }

    // Four pending frames sum to exactly 0.125 s, with no rounding drift.
    static constexpr double kFrameSeconds = 1.0 / 32;  // exact in binary: the time-out falls on a frame
    RecordingDeviceHolder holder{800, 600};
    FlareClock clock;
    double wallSeconds = 0;
    std::unique_ptr<LensFlaresSystem> flares;
    TuningControl tuning;
};

TEST_F(LensFlaresTest, InitCreatesTheKeysWithTheirDefaultsAndScalesTheSize)
{
    // Init with a size scale of 0.8 registers the tuning keys and applies their defaults to both
    // flares.
    flares->Init("LensFlares.", tuning, 0.8f);
    // Untuned, a covered sun fades out over one second (the clock steps 0.1 s a frame)...
    Step(true);
    EXPECT_EQ(Step(true), 1.0f);
    Step(false);
    EXPECT_EQ(Step(false), 1.0f) << "the fade starts";
    // With the untuned hide time of one second, each 0.1 s step takes 0.1 off the level: 1 − 0.1 =
    // 0.9.
    EXPECT_NEAR(Step(false), 0.9f, 1e-5f);
    // ...and the flares are gone within half a degree of the sun, whole from seven degrees off.
    EXPECT_NEAR(flares->AngleFactor(0.5f * kPi / 180), 0.0f, 1e-5f);
    // The factor is linear between 0.5 and 7 degrees: (3.75 − 0.5) / (7 − 0.5) = 0.5.
    EXPECT_NEAR(flares->AngleFactor(3.75f * kPi / 180), 0.5f, 1e-5f);
    EXPECT_NEAR(flares->AngleFactor(7.0f * kPi / 180), 1.0f, 1e-5f);
    const LensFlare& first = flares->GetFlares()[0];
    EXPECT_EQ(first.pixelSize, 160) << "200 x 0.8";
    EXPECT_EQ(first.billboard->m_Size, 160u);
    EXPECT_FLOAT_EQ(first.position, 0.1f);
    EXPECT_FLOAT_EQ(flares->GetFlares()[1].position, 0.2f);
    EXPECT_TRUE(tuning.HasParameter("LensFlares.Flare01.Alpha"));
    EXPECT_TRUE(tuning.HasParameter("LensFlares.ShowDebugInfo"));
}

TEST_F(LensFlaresTest, TuningStillReachesAFlareAfterMoreAreAdded)
{
    flares->Init("LensFlares.", tuning, 1.0f);
    // Sixty-four more flares are added after Init, and the links Init made for flares 0 and 1 must
    // still find them.
    for (int i = 0; i < 64; ++i)
        flares->AddFlare(std::make_unique<BillBoard>(holder.device, "none.dds", PixelAt(0, 0), true), 0.0f, 1.0f);
    // Get returns a reference, so the assignment stores the value. CallParameterLinks then pushes
    // it to the flare, as an editor edit does.
    tuning.Get("LensFlares.Flare01.Position", 0.0f) = 0.75f;
    tuning.CallParameterLinks("LensFlares.Flare01.Position");
    tuning.Get("LensFlares.Flare00.Size", 0.0f) = 50.0f;
    tuning.CallParameterLinks("LensFlares.Flare00.Size");
    EXPECT_FLOAT_EQ(flares->GetFlares()[1].position, 0.75f);
    EXPECT_EQ(flares->GetFlares()[0].billboard->m_Size, 50u);
}

// Each level follows the answer of the frame before: the table gives this frame's sun and the level.
TEST_F(LensFlaresTest, FadesOutOverTheHideTimeAndBackInOverTheShowTimeAFrameLate)
{
    // With both fade times 0.5 s and 0.1 s steps, the level moves 0.2 a frame, so a full fade
    // takes five frames.
    flares->m_HideTime = flares->m_ShowTime = 0.5f;
    EXPECT_EQ(Step(true), 0.0f) << "no answer before the first query is read";
    EXPECT_TRUE(flares->m_bFirstFrame) << "and the fade has not begun";
    const struct {
        bool seen;
        float level;
        const char* what;
    } frames[] = {{true, 1.0f, "seen from the first answer"},
                  {false, 1.0f, "covered: the answer comes next frame"},
                  {false, 1.0f, "the fade starts"},
                  {false, 0.8f, ""}, {false, 0.6f, ""}, {false, 0.4f, ""}, {false, 0.2f, ""},
                  {false, 0.0f, "gone HideTime after the first answer that saw it covered"},
                  {true, 0.0f, ""},
                  {true, 0.0f, "the fade in starts"},
                  {false, 0.2f, ""},
                  {false, 0.2f, "turns round: the level stays"},
                  {false, 0.2f, "and fades out from the point the fade in had reached"},
                  {false, 0.0f, ""}};
    int frame = 0;
    for (const auto& f : frames)
        EXPECT_NEAR(Step(f.seen), f.level, 1e-5f) << "frame " << ++frame << ": " << f.what;
}

TEST_F(LensFlaresTest, NotSeenFromTheFirstAnswerStartsHidden)
{
    flares->m_HideTime = flares->m_ShowTime = 0.5f;
    // The first answer says covered, so the flares start at 0 without fading down from 1.
    EXPECT_EQ(Step(false), 0.0f);
    EXPECT_EQ(Step(false), 0.0f);
    EXPECT_FALSE(flares->m_bFirstFrame);
    EXPECT_EQ(flares->m_Visibility, 0.0f);
}

// An answer not ready yet leaves the last one standing, and no new query is drawn meanwhile.
TEST_F(LensFlaresTest, AQueryNotReadyYetKeepsTheLastAnswer)
{
    flares->m_HideTime = flares->m_ShowTime = 0.5f;
    Step(true);
    EXPECT_EQ(Step(true), 1.0f);
    Step(false);
    EXPECT_EQ(Step(false), 1.0f) << "the fade starts";
    // From here the query result stays unavailable. The draws are cleared to see whether a new
    // query is issued.
    holder.device->SetOcclusionPending(true);
    holder.device->ClearDraws();
    EXPECT_NEAR(Step(true), 0.8f, 1e-5f) << "still hidden: the newer answer is not in";
    EXPECT_NEAR(Step(true), 0.6f, 1e-5f);
    EXPECT_TRUE(holder.device->Draws().empty()) << "the query in flight is not issued again";
    holder.device->SetOcclusionPending(false);
    EXPECT_NEAR(Step(true), 0.4f, 1e-5f) << "the late query answers for the frame it was drawn in: hidden";
    EXPECT_EQ(holder.device->Draws().size(), 1u) << "and the next query is drawn";
    // The late answer was hidden, so the fade in only begins from the next frame's answer, two
    // frames at 0.4 before the level climbs.
    EXPECT_NEAR(Step(true), 0.4f, 1e-5f) << "seen: turns round";
    const float expected[] = {0.4f, 0.6f, 0.8f, 1.0f};
    for (float level : expected)
        EXPECT_NEAR(Step(true), level, 1e-5f);
}

TEST_F(LensFlaresTest, ZeroFadeTimesChangeAtOnceAndEqualAnglesAreAHardEdge)
{
    // Zero fade times would divide by zero if turned into a rate. Instead the level must jump
    // straight between 0 and 1.
    flares->m_HideTime = flares->m_ShowTime = 0.0f;
    Step(true);
    EXPECT_EQ(Step(true), 1.0f);
    Step(false);
    Step(false);
    EXPECT_EQ(Step(false), 0.0f);
    Step(true);
    Step(true);
    EXPECT_EQ(Step(true), 1.0f) << "no NaN freezes the flares";

    flares->m_HideAngleMin = 0.05235988f;
    flares->m_HideAngleMax = 0.17453294f;
    EXPECT_EQ(flares->AngleFactor(0.0f), 0.0f);
    // Two degrees, about 0.0349 rad, lies below m_HideAngleMin here, so the factor is 0.
    EXPECT_NEAR(flares->AngleFactor(2 * kPi / 180), 0.0f, 1e-6f);
    flares->m_HideAngleMin = 0.5f * kPi / 180;
    flares->m_HideAngleMax = 7.0f * kPi / 180;
    // (2 − 0.5) / (7 − 0.5) = 1.5 / 6.5 = 0.2307692.
    EXPECT_NEAR(flares->AngleFactor(2 * kPi / 180), 0.2307692f, 1e-5f) << "2 degrees";
    flares->m_HideAngleMax = flares->m_HideAngleMin;
    // With equal limits the factor is 0 at the limit and 1 just above it, with no division by
    // their zero difference.
    EXPECT_EQ(flares->AngleFactor(flares->m_HideAngleMin), 0.0f);
    EXPECT_EQ(flares->AngleFactor(flares->m_HideAngleMin + 1e-3f), 1.0f);
}

TEST_F(LensFlaresTest, ASunBehindTheCameraIsNotSeenAndNoQueryIsDrawn)
{
    flares->m_HideTime = flares->m_ShowTime = 0.5f;
    holder.device->SetOcclusionResult(1);
    holder.device->ClearDraws();
    // rhw −0.1 marks a sun behind the camera. The level is 0 even though the device would report a
    // visible result, and no query is drawn.
    EXPECT_EQ(flares->UpdateVisibility(SpecularScreenVertex{400, 300, 0.5f, -0.1f, 0, 0, 0, 0}), 0.0f);
    EXPECT_TRUE(holder.device->Draws().empty());
}

TEST_F(LensFlaresTest, AQueryThatNeverAnswersTimesOutLikeAFailedOneAndIsLoggedOnce)
{
    flares->m_HideTime = flares->m_ShowTime = 0.5f;
    Step(true);
    EXPECT_EQ(Step(true), 1.0f);
    holder.device->SetOcclusionPending(true);
    // Only log text written from here on is searched.
    const size_t logStart = g_Log.Position();
    // The query issued last frame: 1/32 s old at the first pending frame, 0.125 s at the fourth.
    for (int frame = 1; frame <= 2; ++frame)
        EXPECT_EQ(Step(false), 1.0f) << "frame " << frame << ": under the time-out the last answer stands";
    // The third pending frame, at 3/32 = 0.09375 s, is still under the time-out; the fourth, at
    // 0.125 s, is not.
    EXPECT_EQ(Step(false), 1.0f);
    EXPECT_EQ(Step(false), 0.0f) << "timed out";
    // The time-out returns 0 without touching the fade state: the level stays 1 and no hide has
    // begun.
    EXPECT_EQ(flares->m_Visibility, 1.0f) << "the fade is left as it was";
    EXPECT_FALSE(flares->m_bHiding);
    for (int frame = 0; frame < 8; ++frame)
        EXPECT_EQ(Step(false), 0.0f) << "a new query, which never answers either";
    const std::string log = g_Log.TextSince(logStart);
    const size_t line = log.find("occlusion query timed out");
    EXPECT_NE(line, std::string::npos) << log;
    // A second "occlusion query" after the first match would mean the later queries logged the
    // time-out again.
    EXPECT_EQ(log.find("occlusion query", line + 1), std::string::npos) << "once";
    holder.device->SetOcclusionPending(false);
    // After the time-out, the flares are back to full as soon as the query in flight answers seen.
    EXPECT_EQ(Step(true), 1.0f) << "the query in flight answers";
}

TEST_F(LensFlaresTest, TheQueryPointDrawsNothingVisibleAndTheFlaresSitOnTheSunLine)
{
    flares->m_HideTime = flares->m_ShowTime = 0.5f;
    // With both limits at −1, every view angle, even 0, lies above them, so the angle factor
    // cannot dim the flares.
    flares->m_HideAngleMin = flares->m_HideAngleMax = -1.0f;  // no fade by view angle
    D3DXMATRIX sun;
    D3DXMatrixTranslation(&sun, 2, 1, 10);
    flares->m_SourceMatrix = sun;
    // GetFlares is read-only, so the test casts the constness away to move the flares along the
    // sun line.
    auto& list = const_cast<std::deque<LensFlare>&>(flares->GetFlares());
    list[0].position = 0.5f;
    list[1].position = 1.0f;
    // Any non-zero count means seen; 5 stands for a few visible pixels.
    holder.device->SetOcclusionResult(5);
    flares->Render(nullptr);
    // On the first frame no answer is in yet and the level is 0, so only the query is drawn.
    EXPECT_EQ(holder.device->Draws().size(), 1u) << "the first frame only asks";
    holder.device->ClearDraws();
    clock.Update();
    flares->Render(nullptr);
    const auto& draws = holder.device->Draws();
    ASSERT_EQ(draws.size(), 3u) << "the query point, then each flare";
    EXPECT_EQ(draws[0].Type, D3DPT_POINTLIST);
    // Source ZERO and destination ONE leave the colour buffer as it was, so the query point only
    // counts pixels.
    EXPECT_EQ(draws[0].RenderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_ZERO));
    EXPECT_EQ(draws[0].RenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    SpecularScreenVertex projected{};
    ProjectToScreen(holder.device, sun, projected);
    // The centre of a flare is the mean of its four drawn corners.
    auto centre = [](const DrawRecord& draw) {
        float x = 0, y = 0;
        for (const SpecularScreenVertex& v : DrawnVertices(draw))
            x += v.x / 4, y += v.y / 4;
        return std::pair{x, y};
    };
    EXPECT_NEAR(centre(draws[1]).first, 400, 1e-2f) << "position 0.5 is the screen centre";
    EXPECT_NEAR(centre(draws[1]).second, 300, 1e-2f);
    // Position 1 lands at 2 × centre − sun, for example x = 800 − projected.x: the sun reflected
    // through the screen centre.
    EXPECT_NEAR(centre(draws[2]).first, 800 - projected.x, 1e-2f) << "position 1 is the mirror point";
    EXPECT_NEAR(centre(draws[2]).second, 600 - projected.y, 1e-2f);

    holder.device->SetOcclusionResult(0);
    clock.Update();
    flares->Render(nullptr);  // answered next frame
    clock.Update();
    flares->Render(nullptr);  // the fade starts
    // Five of these frames at 0.2 each take the level from 1 to 0, and the sixth holds it there.
    for (int i = 0; i < 6; ++i) {
        clock.Update();
        flares->Render(nullptr);
    }
    holder.device->ClearDraws();
    clock.Update();
    flares->Render(nullptr);
    EXPECT_EQ(holder.device->Draws().size(), 1u) << "k <= 0.01 draws only the query";
}

}  // namespace
