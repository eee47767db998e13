// The debug overlay's development-build members on the recording device: buffer growth, the frame's
// draws and states, shapes, labels, graphs, console lines and timed messages.

#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"
#include "VariantTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace variant_test;

// Opaque white, used wherever a test does not check the colour.
const DebugColor kWhite{1, 1, 1, 1};

// The overlay is one instance for the whole program: each test starts from an empty frame and a
// console at (20, 30) with 10-pixel lines.
class DebugOverlayTest : public DeviceTest {
protected:
    DebugOverlayTest()
    {
        info->Clear();
        info->SetConsoleLayout(20, 30, 10);
    }
    // Cleared again on the way out so nothing queued here reaches the next test's frame on the
    // shared instance.
    ~DebugOverlayTest() override { info->Clear(); }

    // Pointers into the device's draw records. They are valid only until the next ClearDraws, that
    // is, until the next RenderFrame.
    std::vector<const platform::d3d9::DrawRecord*> DrawsWithFvf(DWORD fvf) const
    {
        std::vector<const platform::d3d9::DrawRecord*> found;
        for (const auto& draw : holder.device->Draws())
            if (draw.FVF == fvf)
                found.push_back(&draw);
        return found;
    }
    void RenderFrame()
    {
        // Draws are cleared first so Draws() holds exactly this frame's calls; Render runs between
        // BeginScene and EndScene.
        holder.device->ClearDraws();
        holder.device->BeginScene();
        info->Render();
        holder.device->EndScene();
    }

    CDebugInfo* info = CDebugInfo::Instance();
};

TEST_F(DebugOverlayTest, BuffersGrowByAFifthOnlyWhenOutgrownAndEmptyBatchesTouchNothing)
{
    RenderFrame();
    // A frame with nothing queued allocates no buffer and issues no draw.
    EXPECT_EQ(info->GetLines().GetVertexCapacity(), 0u) << "no buffer before a frame with data";
    EXPECT_TRUE(holder.device->Draws().empty());

    struct Step {
        int lines;
        uint32_t capacity;
    };
    // Two vertices and two indices a line.
    const Step steps[] = {{500, 1200}, {550, 1200}, {650, 1560}, {100, 1560}};
    // Worked steps: 500 lines need 1000 vertices, allocated with a fifth more as 1200. 550 lines
    // need 1100, which fits, so nothing changes. 650 lines need 1300, grown to 1300 × 1.2 = 1560.
    // 100 lines keep 1560, because capacity never shrinks. The 16-byte stride is three floats plus
    // one colour DWORD.
    for (const Step& step : steps) {
        info->Clear();
        for (int i = 0; i < step.lines; ++i)
            info->AddLine({0, 0, float(i)}, {1, 0, float(i)}, kWhite);
        RenderFrame();
        EXPECT_EQ(info->GetLines().GetVertexCapacity(), step.capacity) << step.lines << " lines";
        EXPECT_EQ(info->GetLines().GetIndexCapacity(), step.capacity) << step.lines << " lines";
        const auto draws = DrawsWithFvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->Type, D3DPT_LINELIST);
        EXPECT_EQ(draws[0]->NumVertices, UINT(2 * step.lines));
        EXPECT_EQ(draws[0]->PrimitiveCount, UINT(step.lines));
        EXPECT_EQ(draws[0]->StreamStrides[0], 16u);
    }
}

// Checks that the frame issues its three batches in the order world lines, screen lines, then
// triangles.
TEST_F(DebugOverlayTest, FrameDrawsLinesThenScreenLinesThenTrianglesAndRestoresTheStates)
{
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // Culling and z testing are set to values the overlay changes, so the test can see both the
    // override during the draws and the restore after.
    g->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    g->SetRenderState(D3DRS_ZENABLE, FALSE);
    info->AddLine({0, 0, 1}, {1, 0, 1}, kWhite);
    info->AddScreenLine({1, 2}, {30, 2}, {1, 0, 0, 1});
    info->AddTriangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 1, 0, 0.5f});
    RenderFrame();

    const auto& draws = holder.device->Draws();
    ASSERT_EQ(draws.size(), 3u);
    struct Expected {
        D3DPRIMITIVETYPE type;
        DWORD fvf;
        UINT stride;
        DWORD alphaBlend;
        DWORD cull;
    };
    const Expected expected[] = {{D3DPT_LINELIST, D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, FALSE, D3DCULL_CCW},
                                 {D3DPT_LINELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20, FALSE, D3DCULL_CCW},
                                 {D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, TRUE, D3DCULL_NONE}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i].Type, expected[i].type) << i;
        EXPECT_EQ(draws[i].FVF, expected[i].fvf) << i;
        EXPECT_EQ(draws[i].StreamStrides[0], expected[i].stride) << i;
        EXPECT_EQ(draws[i].PrimitiveCount, 1u) << i;
        EXPECT_EQ(draws[i].RenderStates[D3DRS_ALPHABLENDENABLE], expected[i].alphaBlend) << i;
        EXPECT_EQ(draws[i].RenderStates[D3DRS_CULLMODE], expected[i].cull) << i;
        EXPECT_EQ(draws[i].RenderStates[D3DRS_ZENABLE], DWORD(TRUE)) << i;
        EXPECT_EQ(draws[i].RenderStates[D3DRS_LIGHTING], DWORD(FALSE)) << i;
        EXPECT_EQ(draws[i].PixelShader, nullptr) << i;
        EXPECT_EQ(draws[i].Textures[0], nullptr) << i;
    }
    // Afterwards the state level is back to 0 and the caller's CCW culling and disabled z test are
    // in force again.
    EXPECT_EQ(g->GetStateLevel(), 0u);
    EXPECT_EQ(g->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(g->GetRenderState(D3DRS_ZENABLE), DWORD(FALSE));
}

TEST_F(DebugOverlayTest, ConsoleBackdropOnlyInFramesWithConsoleLines)
{
    const DWORD rectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    info->PrintLine("harbour");
    // One 10-pixel line moves the console from 30 to 40.
    EXPECT_EQ(info->GetConsoleLine(), 40);
    RenderFrame();
    const auto backdrops = DrawsWithFvf(rectFvf);
    ASSERT_EQ(backdrops.size(), 1u);
    float corner[2] = {};
    // The first two floats of the first XYZRHW vertex are its screen x and y.
    std::memcpy(corner, backdrops[0]->UserVertices.data(), sizeof corner);
    EXPECT_EQ(corner[0], 20 - 5 - 0.5f) << "console x - 5, drawn on pixel centres";
    EXPECT_EQ(corner[1], 30 - 5 - 0.5f);

    info->Clear();
    // Clear puts the console back at its top row, so the next frame has no console line and no
    // backdrop.
    EXPECT_EQ(info->GetConsoleLine(), 30);
    RenderFrame();
    EXPECT_TRUE(DrawsWithFvf(rectFvf).empty()) << "no console line, no backdrop";
}

TEST_F(DebugOverlayTest, TimedMessagesShowUntilTheirTimeIsUpAndTheRestMoveUp)
{
    GetGlobalTimer()->SetSpeed(0.5f);  // each frame's elapsed time
    info->AddTimedMessage(2.0f, "first %d", 1);
    info->AddTimedMessage(3.0f, "second");
    // Seconds left after each frame's 0.5: first 1.5, 1.0, 0.5, gone; second on to 0.
    const int consoleLines[] = {2, 2, 2, 1, 1, 0};
    for (int frame = 0; frame < 6; ++frame) {
        info->Clear();
        RenderFrame();
        EXPECT_EQ(info->GetConsoleLine(), 30 + 10 * consoleLines[frame]) << "frame " << frame;
        Tick();
    }
    EXPECT_TRUE(info->GetTimedMessages().empty());

    // Formatted into 2,048 characters, at most 2,046 of them kept.
    info->AddTimedMessage(1.0f, "%s", std::string(3000, 'x').c_str());
    ASSERT_EQ(info->GetTimedMessages().size(), 1u);
    EXPECT_EQ(info->GetTimedMessages()[0].text.size(), 2046u);
    // At 0.5 seconds a frame, the 1-second message is gone after two frames.
    RenderFrame();
    RenderFrame();
    EXPECT_TRUE(info->GetTimedMessages().empty());
}

// The screen lines of one DrawGraph as (column, top, bottom) bars, frame lines left out.
struct Bar {
    // A bar's x, its y at the centre row, and its y at the value's end.
    float column, from, to;
    bool operator==(const Bar&) const = default;
};

// The last eight vertices are the graph's frame, four lines. Each pair before them is one bar. The
// batch must hold at least those eight.
std::vector<Bar> GraphBars(const ScreenBatch& lines)
{
    std::vector<Bar> bars;
    const size_t frameVertices = 8;
    for (size_t i = 0; i + 1 < lines.vertices.size() - frameVertices; i += 2)
        bars.push_back({lines.vertices[i].x, lines.vertices[i].y, lines.vertices[i + 1].y});
    return bars;
}

TEST_F(DebugOverlayTest, GraphsDrawTheNewestValuesRightToLeftAndKeepABoundedHistory)
{
    struct Case {
        const char* name;
        int values;
        size_t bars;
        size_t kept;
    };
    // Five values give five bars. Twenty give only width - 2 = 10 bars, though all 20 are kept.
    // 10000 values are capped at kGraphHistory.
    const Case cases[] = {{"five", 5, 5, 5}, {"twenty", 20, 10, 20}, {"long", 10000, 10, CDebugInfo::kGraphHistory}};
    for (const Case& c : cases) {
        info->Clear();
        for (int i = 0; i < c.values; ++i)
            info->AddGraphValue(c.name, float(i % 7));
        EXPECT_EQ(info->GetGraphLength(c.name), c.kept) << c.name;
        // x 100, y 50, width 12, height 21: the centre row is (21 - 2) / 2 + 50 + 1 = 60.
        info->DrawGraph(100, 50, 12, 21, c.name, 2.0f, kWhite, {1, 0, 0, 1});
        const std::vector<Bar> bars = GraphBars(info->GetScreenLines());
        ASSERT_EQ(bars.size(), c.bars) << c.name;
        for (size_t i = 0; i < bars.size(); ++i) {
            // Bar i shows the i-th newest value at column x + width - 2 - i = 110 - i, rising 2
            // pixels per unit. For "twenty", bar 0 is 19 % 7 = 5 and reaches y 60 - 10 = 50.
            const float newest = float((c.values - 1 - int(i)) % 7);
            EXPECT_EQ(bars[i], (Bar{110.0f - float(i), 60.0f, 60.0f - 2.0f * newest})) << c.name << " bar " << i;
        }
        const auto& v = info->GetScreenLines().vertices;
        const size_t f = v.size() - 8;
        EXPECT_EQ(v[f + 7].x, 112.0f) << "frame's bottom edge ends at x + width";
        EXPECT_EQ(v[f + 7].y, 71.0f) << "at y + height";
        // The frame takes the last colour argument, red here, not the bars' white.
        EXPECT_EQ(v[f].color, DebugColorToArgb({1, 0, 0, 1}));
    }
    info->Clear();
    // Width 2 leaves width - 2 = 0 columns for bars.
    info->DrawGraph(0, 0, 2, 10, "five", 1.0f, kWhite, kWhite);
    EXPECT_EQ(info->GetScreenLines().vertices.size(), 8u) << "width 2: the frame alone";
}

TEST_F(DebugOverlayTest, ShapesAddTheirEdges)
{
    struct Case {
        const char* shape;
        void (*add)(CDebugInfo*);
        size_t lines;
    };
    // Edge counts: a grid draws cols + 1 column lines and rows + 1 row lines, 4 + 3 here, but
    // nothing at all with 0 rows. A box draws its 12 edges.
    const Case cases[] = {
        {"grid 3 x 2", [](CDebugInfo* d) { d->AddGrid({0, 0, 5}, 6, 4, 3, 2, kWhite); }, 4 + 3},
        {"grid without rows", [](CDebugInfo* d) { d->AddGrid({0, 0, 5}, 6, 4, 3, 0, kWhite); }, 0},
        {"box", [](CDebugInfo* d) { d->AddBox({1, 2, 3}, 2, 4, 6, kWhite); }, 12},
        {"cone", [](CDebugInfo* d) { d->AddCone({0, 0, 0}, {0, 0, 2}, 1, 3, kWhite); }, 21 + 20},
        {"flat cylinder", [](CDebugInfo* d) { d->AddCylinder({0, 0, 0}, {0, 1, 0}, 1, 0, false, false, kWhite, 0); },
         3 * 80},
        {"cylinder with spokes",
         [](CDebugInfo* d) { d->AddCylinder({0, 0, 0}, {0, 1, 0}, 1, 2, true, true, kWhite, 0); }, 5 * 80},
    };
    for (const Case& c : cases) {
        info->Clear();
        c.add(info);
        EXPECT_EQ(info->GetLines().vertices.size(), 2 * c.lines) << c.shape;
    }
}

// v refers to the live line batch, so each check below reads what the shapes added since the last
// Clear.
TEST_F(DebugOverlayTest, ShapePlacement)
{
    const auto& v = info->GetLines().vertices;
    auto near = [](const DebugVector3& a, const DebugVector3& b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
    };
    auto has = [&](const DebugVector3& p) {
        for (const DebugVertex& vertex : v)
            if (near(vertex.position, p))
                return true;
        return false;
    };

    info->AddBox({1, 2, 3}, 2, 4, 6, kWhite);
    // The box is centred on (1, 2, 3), with corners at that point ± half of 2, 4 and 6.
    for (float x : {0.0f, 2.0f})
        for (float y : {0.0f, 4.0f})
            for (float z : {0.0f, 6.0f})
                EXPECT_TRUE(has({x, y, z})) << "box corner " << x << ", " << y << ", " << z;

    // A quarter turn about z: the box's x extent lies along y; the matrix's translation is unused.
    info->Clear();
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 1.5707963f);
    turn._41 = 100.0f;
    info->AddOrientedBox({10, 0, 0}, {4, 2, 2}, turn, kWhite);
    // Half sizes (2, 1, 1) turned a quarter about z put the x half along y and the y half along
    // -x. So corners sit at 10 ± 1, ± 2 and ± 1.
    EXPECT_TRUE(has({9, 2, 1}) && has({11, -2, -1})) << "corners at the centre +- the turned half sizes";

    // The apex at base + direction x length, with a direction that is not of unit length.
    info->Clear();
    info->AddCone({1, 1, 1}, {0, 0, 2}, 1, 3, kWhite);
    // Base z 1 + direction z 2 × length 3 = 7, and the apex is the first vertex.
    EXPECT_TRUE(near(v[0].position, {1, 1, 7}));
    EXPECT_NEAR(std::hypot(v[1].position.x - 1, v[1].position.y - 1), 1.0f, 1e-5f) << "rim at the radius";

    // A grid in the plane z = centre.z, its first column line at centre.x - width / 2.
    info->Clear();
    info->AddGrid({0, 0, 5}, 6, 4, 3, 2, kWhite);
    EXPECT_TRUE(near(v[0].position, {-3, 2, 5}) && near(v[1].position, {-3, -2, 5}));
    // Vertices 0 to 7 are the four column lines. Vertex 8 starts the first row line, the one at y
    // = -2, drawn from +x to -x.
    EXPECT_TRUE(near(v[8].position, {3, -2, 5}) && near(v[9].position, {-3, -2, 5}));
}

TEST_F(DebugOverlayTest, LabelsProjectToTheViewportAndThoseBehindTheCameraAreLeftOut)
{
    D3DXMATRIX viewProjection;
    D3DXMatrixIdentity(&viewProjection);
    struct Case {
        DebugVector3 position;
        bool drawn;
        DebugPoint2 screen;
    };
    // With an identity matrix the screen point is ((x + 1) / 2 × 1280, (1 - y) / 2 × 720); for
    // example, (0.5, 0.5) maps to (960, 180). A z of 0 already counts as behind the camera, like
    // -2.
    const Case cases[] = {{{0, 0, 0.5f}, true, {640, 360}},
                          {{0.5f, 0.5f, 0.5f}, true, {960, 180}},
                          {{-1, -1, 0.25f}, true, {0, 720}},
                          {{0, 0, 0}, false, {}},
                          {{0, 0, -2}, false, {}}};
    for (const Case& c : cases) {
        DebugPoint2 screen{-1, -1};
        EXPECT_EQ(ProjectDebugLabel(c.position, viewProjection, 1280, 720, &screen), c.drawn) << c.position.x;
        if (c.drawn) {
            EXPECT_EQ(screen.x, c.screen.x);
            EXPECT_EQ(screen.y, c.screen.y);
        }
    }
    // w = 0 gives no place on the screen.
    D3DXMATRIX flat = viewProjection;
    flat._44 = 0.0f;
    DebugPoint2 screen;
    EXPECT_FALSE(ProjectDebugLabel({0, 0, 0.5f}, flat, 1280, 720, &screen));

    // Rendered: only the label in front of the camera reaches the label batch, each of its lines.
    CGraphicsDevice::Instance()->SetTransform(D3DTS_VIEW, &viewProjection);
    CGraphicsDevice::Instance()->SetTransform(D3DTS_PROJECTION, &viewProjection);
    info->AddLabel({0, 0, 0.5f}, "pier\nnorth", kWhite, 1.0f);
    info->AddLabel({0, 0, -1}, "behind", kWhite, 1.0f);
    EXPECT_EQ(info->GetLabels().size(), 2u);
    RenderFrame();
    // "pier\nnorth" queues its 4 + 5 characters without the line break. The label behind the
    // camera queues none, though both stayed in the label list.
    EXPECT_EQ(info->GetLabelText().GetQueuedCharacters(), 9u);
    info->Clear();
    EXPECT_TRUE(info->GetLabels().empty());
}

TEST_F(DebugOverlayTest, ClearKeepsTimedMessagesGraphsAndTheWidestConsoleLine)
{
    info->AddScreenLine({0, 0}, {1, 1}, kWhite);
    info->AddLabel({0, 0, 1}, "x", kWhite, 1.0f);
    info->AddFormattedLine("%d%%", 5);
    info->AddTimedMessage(100.0f, "stays");
    info->AddGraphValue("kept", 1.0f);
    info->PrintLine("a console line");
    const int widest = info->GetConsoleWidest();
    info->Clear();
    // Clear empties the screen lines, the labels and the formatted lines. The timed message, the
    // graph history and the widest console width survive it.
    EXPECT_TRUE(info->GetScreenLines().vertices.empty() && info->GetLabels().empty() && !info->HasFormattedLines());
    EXPECT_EQ(info->GetTimedMessages().size(), 1u);
    EXPECT_EQ(info->GetGraphLength("kept"), 1u);
    EXPECT_EQ(info->GetConsoleWidest(), widest);
    EXPECT_EQ(info->GetConsoleLine(), 30);
    // At 200 seconds a frame, the 100-second message expires in the next frame.
    GetGlobalTimer()->SetSpeed(200.0f);
    RenderFrame();  // the message expires
    EXPECT_TRUE(info->GetTimedMessages().empty());
}

}  // namespace
