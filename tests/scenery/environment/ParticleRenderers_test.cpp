// The smoke and spray renderers on the recording device, with the shipped effects: the vertices
// they write, the index pattern, the draw, the order, and what a lost device or a missing effect does.

#include "ParticleTestSupport.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Object.h"
#include "scenery/environment/ParticleSystem.h"
#include "scenery/environment/WaterParticleSystem.h"
#include "support/LogCount.h"
#include "support/RecordingDeviceHolder.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

class ParticleRendererTest : public ::testing::Test {
protected:
    // Each test starts from seed 1 and a fresh EffectManager over the shipped effects. Draws are
    // therefore repeatable, and no effect is left over from an earlier test.
    void SetUp() override
    {
        SeedRand();
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&shipped);
        ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
        // "rror" matches both "Error" and "error". The count taken here lets a test tell whether
        // it logged any new ones.
        errorsBefore = testing_support::LogCount("rror");
    }
    void TearDown() override
    {
        // The buffer managers and the effect manager are singletons. Deleting them makes the next
        // test create its buffers and effects anew.
        holder.device->EndScene();
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
        EffectManager::DestroyInstance();
    }
    std::vector<TParticleVertex> ReadVertices(IDirect3DVertexBuffer9* buffer, size_t quads)
    {
        std::vector<TParticleVertex> vertices(quads * 4);
        void* bytes = nullptr;
        // Offset and size 0 lock the whole buffer; only the first quads × 4 vertices are copied
        // out.
        EXPECT_EQ(buffer->Lock(0, 0, &bytes, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(vertices.data(), bytes, vertices.size() * sizeof(TParticleVertex));
        buffer->Unlock();
        return vertices;
    }
    // A smoke particle placed by hand.
    CSmokeParticle& AddSmoke(CSmokeParticleSystem& system, D3DXVECTOR3 position, float alpha, int frame, float eye)
    {
        // The particle is built by hand with a zero time value and registered with the renderer by
        // address. The renderer then draws exactly the particles set up here, with no simulation
        // step.
        CSmokeParticle& p = system.m_Particles.emplace_back(TSmokeParticleState{}, system.m_Options, 0.0f);
        p.m_Position = position;
        p.m_Alpha = alpha;
        p.m_Frame = frame;
        p.m_Size = 2.0f;
        p.m_Angle = 0.5f;
        p.m_Color = 0xFF102030u;
        p.m_EyeDistance = eye;
        system.m_Renderer.AddParticle(&p);
        return p;
    }

    RecordingDeviceHolder holder;
    Storage::CDiskStorage shipped{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
    FakeTimer clock;
    size_t errorsBefore = 0;
};

TEST_F(ParticleRendererTest, SmokeWritesFourCornersPerParticleBackToFrontInOneDraw)
{
    CSmokeParticleSystem system(&clock);
    // Eye distances are 10 and 30, so the particle at x = 4 is the farther one and must be written
    // first.
    AddSmoke(system, {1, 2, 3}, 0.5f, 3, 10.0f);
    AddSmoke(system, {4, 5, 6}, 1.0f, 1, 30.0f);
    system.m_Renderer.Render();
    EXPECT_EQ(testing_support::LogCount("rror"), errorsBefore) << "the shipped effect loads cleanly";
    ASSERT_EQ(holder.device->Draws().size(), 1u);
    const auto& draw = holder.device->Draws()[0];
    EXPECT_EQ(draw.NumVertices, 8u);
    // Two particles make four corners and two triangles each.
    EXPECT_EQ(draw.PrimitiveCount, 4u);
    EXPECT_EQ(draw.StreamStrides[0], 32u);
    // Smoke is blended without writing depth and without fog.
    EXPECT_EQ(draw.RenderStates[D3DRS_ZWRITEENABLE], FALSE);
    EXPECT_EQ(draw.RenderStates[D3DRS_ALPHABLENDENABLE], TRUE);
    EXPECT_EQ(draw.RenderStates[D3DRS_FOGENABLE], FALSE);

    const auto v = ReadVertices(system.m_Renderer.GetVertexBuffer(), 2);
    EXPECT_EQ(v[0].x, 4.0f) << "the farther particle first";
    EXPECT_EQ(v[4].x, 1.0f);
    EXPECT_EQ(v[0].color, 0xFF102030u);
    EXPECT_EQ(v[4].color, 0x7F102030u) << "alpha 0.5 gives 127";
    for (int k = 0; k < 4; ++k) {
        // Each corner carries the particle's angle plus a quarter turn per corner: 0.5, 0.5 + π/2,
        // 0.5 + π and 0.5 + 3π/2.
        EXPECT_NEAR(v[4 + k].angle, 0.5f + k * 1.5707964f, 1e-5f);
        EXPECT_EQ(v[4 + k].size, 2.0f);
    }
    // Cell 3: u and v in [0.5, 1]; cell 1: u in [0, 0.5], v in [0.5, 1]; corners in order.
    const float cell3[8] = {0.5f, 0.5f, 1, 0.5f, 1, 1, 0.5f, 1};
    // Cell 1 sits below cell 0 in the first column. The corners run top-left, top-right,
    // bottom-right, bottom-left.
    const float cell1[8] = {0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 0, 1};
    for (int k = 0; k < 4; ++k) {
        // v[4..7] is the nearer particle with frame 3; v[0..3] is the farther one with frame 1.
        EXPECT_EQ(v[4 + k].u, cell3[2 * k]);
        EXPECT_EQ(v[4 + k].v, cell3[2 * k + 1]);
        EXPECT_EQ(v[k].u, cell1[2 * k]);
        EXPECT_EQ(v[k].v, cell1[2 * k + 1]);
    }
}

TEST(ParticleIndices, EachQuadIsTwoTrianglesOverItsFourVertices)
{
    std::vector<uint32_t> indices(12);
    // Quad q uses vertices 4q to 4q + 3 as the triangles (0, 3, 1) and (1, 3, 2), which share the
    // 1–3 diagonal.
    FillQuadIndices(indices.data(), 2);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 3, 1, 1, 3, 2, 4, 7, 5, 5, 7, 6}));
}

TEST(ParticleVertices, AlphaIsTruncatedAndClampedIntoTheTopByte)
{
    struct Case {
        float alpha;
        uint32_t color;
    };
    // 0.5 × 255 = 127.5 truncates to 127 (0x7F). −3 and NaN give 0, and 7 gives 255.
    for (const Case& c : {Case{1.0f, 0xFFFFFFFFu}, Case{0.0f, 0x00FFFFFFu}, Case{0.5f, 0x7FFFFFFFu},
                          Case{-3.0f, 0x00FFFFFFu}, Case{7.0f, 0xFFFFFFFFu}, Case{NAN, 0x00FFFFFFu}})
        EXPECT_EQ(ParticleVertexColor(c.alpha, 0xFFFFFF), c.color) << c.alpha;
}

TEST_F(ParticleRendererTest, NoLivingSmokeDrawsNothingAndTouchesNoBuffer)
{
    CSmokeParticleSystem system(&clock);
    // With no particles, the renderer neither creates a vertex buffer nor draws.
    system.m_Renderer.Render();
    EXPECT_TRUE(holder.device->Draws().empty());
    EXPECT_EQ(system.m_Renderer.GetVertexBuffer(), nullptr);
}

TEST_F(ParticleRendererTest, AfterADeviceLossTheNextRenderMakesTheBufferAgainAndDraws)
{
    CSmokeParticleSystem system(&clock);
    AddSmoke(system, {1, 2, 3}, 1.0f, 0, 1.0f);
    system.m_Renderer.Render();
    ASSERT_NE(system.m_Renderer.GetVertexBuffer(), nullptr);
    // Losing the device objects releases the vertex buffer, which the renderer then reports as
    // null.
    CGraphicsDevice::Instance()->LoseDeviceObjects();
    EXPECT_EQ(system.m_Renderer.GetVertexBuffer(), nullptr);
    // The next Render creates the buffer again. The count of 2 includes the draw made before the
    // loss.
    system.m_Renderer.Render();
    EXPECT_NE(system.m_Renderer.GetVertexBuffer(), nullptr);
    EXPECT_EQ(holder.device->Draws().size(), 2u);
}

TEST_F(ParticleRendererTest, AMissingEffectIsLoggedOnceAndNothingIsDrawnUntilItExists)
{
    EffectManager::DestroyInstance();
    // This storage points at a directory that does not exist, so no effect file can be found.
    Storage::CDiskStorage empty{VELLMOOR_TEST_DATA_DIR "/nonexistent"};
    EffectManager::GetInstance(&empty);
    CSmokeParticleSystem system(&clock);
    AddSmoke(system, {1, 2, 3}, 1.0f, 0, 1.0f);
    const size_t before = testing_support::LogCount("no effect \"SmokeParticle\"");
    for (int i = 0; i < 3; ++i)
        system.m_Renderer.Render();
    // Three renders give one log line, and no variable errors follow.
    EXPECT_EQ(testing_support::LogCount("no effect \"SmokeParticle\""), before + 1);
    EXPECT_EQ(testing_support::LogCount("Can't find variable"), 0u);
    EXPECT_TRUE(holder.device->Draws().empty());
    EffectManager::DestroyInstance();
    // Once the shipped effects are back, the same system draws on its next Render without being
    // rebuilt.
    EffectManager::GetInstance(&shipped);
    system.m_Renderer.Render();
    EXPECT_EQ(holder.device->Draws().size(), 1u);
}

class SprayRendererTest : public ParticleRendererTest {
protected:
    void MakeSystem(int width, int height, int cells)
    {
        system = std::make_unique<CWaterParticleSystem>("WaterParticles01", nullptr, &clock);
        // Three path points along x = 0, 1 and 2, each given as three vectors.
        for (int i = 0; i < 3; ++i)
            system->AddPathPoints(D3DXVECTOR3(static_cast<float>(i), 0, 10), D3DXVECTOR3(static_cast<float>(i), 1, 9),
                                  D3DXVECTOR3(static_cast<float>(i), 2, 9));
        // The atlas grid is width by height cells. Lifetimes of 0.5 to 1 s let particles die
        // within the test's updates.
        tuning.Get("WaterParticles01.Renderer.NumWidthParticles", static_cast<float>(width));
        tuning.Get("WaterParticles01.Renderer.NumHeightParticles", static_cast<float>(height));
        tuning.Get("WaterParticles01.Renderer.NumParticlesOnTexture", static_cast<float>(cells));
        tuning.Get("WaterParticles01.ParticleLifeTimeFrom", 0.5f);
        tuning.Get("WaterParticles01.ParticleLifeTimeTo", 1.0f);
        system->Init("WaterParticles01", tuning);
    }
    TuningControl tuning;
    std::unique_ptr<CWaterParticleSystem> system;
};

TEST_F(SprayRendererTest, EverySlotIsWrittenAndDrawnDeadOnesAsEmptyQuads)
{
    MakeSystem(2, 2, 4);
    // Half a second of emission fills slots with live particles.
    system->Update(0.5f);
    // Emission stops: slots die and stay dead.
    Edit(tuning, "WaterParticles01.ParticleAppearTimeFrom", 100.0f);
    Edit(tuning, "WaterParticles01.ParticleAppearTimeTo", 100.0f);
    // A further 0.7 s with no new emissions gives particles that live 0.5 to 1 s time to die.
    system->Update(0.7f);
    const auto particles = system->CopyParticles();
    ASSERT_GT(particles.size(), 10u);
    system->RenderFrame(nullptr);
    EXPECT_EQ(testing_support::LogCount("rror"), errorsBefore) << "the shipped effect loads cleanly";
    ASSERT_EQ(holder.device->Draws().size(), 1u);
    // Dead slots are drawn too: two triangles for every slot, live or dead.
    EXPECT_EQ(holder.device->Draws()[0].PrimitiveCount, 2 * particles.size());
    const auto v = ReadVertices(system->GetRenderer().GetVertexBuffer(), particles.size());
    size_t dead = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        const TParticleVertex& corner = v[4 * i];
        if (particles[i].m_bDead) {
            ++dead;
            // A dead slot collapses to zero size and zero alpha, so it covers nothing.
            EXPECT_EQ(corner.size, 0.0f);
            EXPECT_EQ(corner.color >> 24, 0u);
        } else {
            EXPECT_EQ(corner.x, particles[i].m_DrawnPosition.x);
            EXPECT_EQ(corner.color & 0xFFFFFFu, 0xFFFFFFu) << "white, alpha only";
            // W = H = 2: the cell's quarter of the texture.
            EXPECT_EQ(v[4 * i + 2].u - corner.u, 0.5f);
            EXPECT_EQ(v[4 * i + 2].v - corner.v, 0.5f);
        }
    }
    EXPECT_GT(dead, 0u);
}

TEST_F(SprayRendererTest, AnEffectWithoutTheInverseViewMatrixIsLoggedAndStillDraws)
{
    // The shipped effect less its "InverseViewMatrix" constant (its shader does not read it).
    std::ifstream in(VELLMOOR_TEST_DATA_DIR "/../../assets/effects/WaterParticles.xml");
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    const std::string constant = "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:InverseViewMatrix\"/>";
    const size_t at = xml.find(constant);
    // If the shipped effect no longer holds this exact constant, the test cannot build its variant
    // and stops.
    ASSERT_NE(at, std::string::npos);
    xml.erase(at, constant.size());
    testing_support::ScratchDir dir;
    // The edited effect is written under the shipped file name into a scratch directory, and a
    // storage over that directory replaces the shipped one.
    std::ofstream(dir / "WaterParticles.xml") << xml;
    Storage::CDiskStorage edited{dir.Path()};
    EffectManager::DestroyInstance();
    EffectManager::GetInstance(&edited);

    MakeSystem(2, 2, 4);
    system->Update(0.5f);
    const std::string line = "Error: Can't find variable \"InverseViewMatrix\" in effect \"WaterParticle\"\n";
    const size_t before = testing_support::LogCount(line);
    system->RenderFrame(nullptr);
    // The missing constant is logged once for this render, and the draw still happens.
    EXPECT_EQ(testing_support::LogCount(line), before + 1);
    EXPECT_EQ(holder.device->Draws().size(), 1u);
    // The system is released while the edited effect manager still exists; only then is the
    // manager destroyed.
    system.reset();
    EffectManager::DestroyInstance();
}

TEST_F(SprayRendererTest, CellsDrawnBeforeTheAtlasShrankAreMappedIntoIt)
{
    // A 4 × 4 grid with 16 cells lets particles take cells beyond the first.
    MakeSystem(4, 4, 16);
    system->Update(0.5f);
    // The grid shrinks to 1 × 1 after the particles have chosen their cells.
    Edit(tuning, "WaterParticles01.Renderer.NumWidthParticles", 1.0f);
    Edit(tuning, "WaterParticles01.Renderer.NumHeightParticles", 1.0f);
    system->RenderFrame(nullptr);
    const auto particles = system->CopyParticles();
    const auto v = ReadVertices(system->GetRenderer().GetVertexBuffer(), particles.size());
    for (size_t i = 0; i < particles.size(); ++i)
        if (!particles[i].m_bDead) {
            EXPECT_EQ(v[4 * i].u, 0.0f);
            EXPECT_EQ(v[4 * i + 2].u, 1.0f) << "one cell: the whole texture";
        }
}

TEST_F(SprayRendererTest, NoCellsOnTheTextureMeansEveryParticleUsesTheFirstCell)
{
    MakeSystem(2, 2, 0);
    system->Update(0.5f);
    for (const CWaterParticle& p : system->CopyParticles()) {
        // With zero cells on the texture, no particle picks any cell but column 0, row 0.
        EXPECT_EQ(p.m_AtlasColumn, 0u);
        EXPECT_EQ(p.m_AtlasRow, 0u);
    }
}

TEST(SprayAtlas, CellsAreStoredColumnByColumn)
{
    // Each cell takes eight floats, its four (u, v) corners. Cell 2 × 1 + 0 = 2 therefore starts
    // at float 2 × 8 = 16.
    const std::vector<float> atlas = CWaterParticleSimpleList::BuildAtlas(2, 2);
    // Cell (column 1, row 0) at entries 4 (2 x 1 + 0): u in [0.5, 1], v in [0, 0.5].
    const float expected[8] = {0.5f, 0, 1, 0, 1, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(atlas[16 + i], expected[i]);
}

}  // namespace
