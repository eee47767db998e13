// The leaves' assembled vertex-shader path on the recording device, with vs_1_1 files written for
// the test (none ships): the fog mode's variant is loaded and drawn with the registers the waving
// code reads; a missing file is logged and the leaves fall back to their materials.

#include "Scene/SceneTestSupport.h"
#include "scenery/environment/Leaves.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Transforms by c4..c7, passes the texture coordinate and colours by c26 (the ambient colour).
constexpr const char* kTestShader =
    "vs_1_1\ndcl_position v0\ndcl_texcoord0 v2\nm4x4 oPos, v0, c4\nmov oD0, c26\nmov oT0, v2\n";

class LeavesStepClock : public CTimer {
public:
    double GetTime() override { return m_Time; }
    void SetTime(float time) override { m_Time = time; }

private:
    double m_Time = 0;
};

class LeavesShaderPath : public SceneTest::SceneFixture {
protected:
    // Builds a scene holding only the box "Flags_01" wearing material "Flag", then sets view and
    // projection on the helper so the test can recompute the world-view-projection that the draw
    // puts in c4..c7. With lighting on, the lit variants are picked; ShaderFileName adds
    // "NoLighting" to the name when lighting is off.
    void SetUp() override
    {
        PackWriter::PackBuilder pack;
        pack.AddMaterial({.name = "Flag"});
        pack.AddGeomObject(SceneTest::Box(SceneTest::At("Flags_01", 1, 2, 3), "Flag"));
        Load("flags.sss", pack);
        scene->Update();
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0, -10, 3), at(1, 2, 3), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.0f, 1.0f, 100.0f);
        helper->SetTransform(D3DTS_VIEW, &view);
        helper->SetTransform(D3DTS_PROJECTION, &projection);
        // The manager keeps pointers to the scene and to the clock, so TearDown resets it while
        // both still exist.
        manager = std::make_unique<LeavesManager>(scene.get(), &clock);
        manager->m_bEffectMode = false;
        manager->m_bLighting = true;
    }
    void TearDown() override { manager.reset(); }
    // Every variant gets the same vs_1_1 text; only the file name decides which variant the
    // manager finds in the fixture's directory.
    void WriteShader(const std::string& name) { std::ofstream(dir / name) << kTestShader; }
    // ClearDraws runs before BeginScene, so the returned records hold only this frame's draws.
    std::vector<platform::d3d9::DrawRecord> Draw()
    {
        holder.device->ClearDraws();
        holder.device->BeginScene();
        manager->RenderSorted();
        holder.device->EndScene();
        return holder.device->Draws();
    }
    // Reads the constant back from the device, so it shows what the last draw left in that
    // register.
    D3DXVECTOR4 Register(UINT index)
    {
        D3DXVECTOR4 v;
        holder.device->GetVertexShaderConstantF(index, &v.x, 1);
        return v;
    }

    LeavesStepClock clock;
    std::unique_ptr<LeavesManager> manager;
};

void ExpectRegister(const D3DXVECTOR4& got, const D3DXVECTOR4& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-5f) << what;
}

TEST_F(LeavesShaderPath, TheFogModesVariantIsAssembledAndDrawnWithTheWavingRegisters)
{
    // For fog mode EXP2 with lighting on, both the plain and the projection-shadow names have no
    // "NoLighting" part, and both files must exist for SetFogMode to stay silent.
    WriteShader("LeavesFogExp2.vsh");
    WriteShader("LeavesProjShadowsFogExp2.vsh");
    Leaves* leaves = manager->AddLeaves("Flags_01");
    ASSERT_NE(leaves, nullptr);
    leaves->m_WaveDistortX = D3DXVECTOR4(0, 0, 0, 0.5f);
    leaves->m_WaveDirX = D3DXVECTOR4(1, 2, 3, 4);
    leaves->m_WaveFrequency = 2;
    leaves->m_WindMinScale = leaves->m_WindMaxScale = 0.5f;
    leaves->m_AmbientColor = D3DXCOLOR(0.25f, 0.5f, 0.75f, 1);
    const size_t logStart = g_Log.Position();
    // SetFogMode is what loads the shaders; an empty log here means both files were found and
    // assembled.
    manager->SetFogMode({.color = 0xFF336699u, .mode = D3DFOG_EXP2, .density = 0.02f, .start = 10, .end = 30});
    EXPECT_EQ(g_Log.TextSince(logStart), "");
    ASSERT_NE(leaves->m_Shader.shader, nullptr) << "assembled from the test's file";
    ASSERT_NE(leaves->m_ProjShadowShader.shader, nullptr);
    // The stepped clock returns 1.5, which must come back in c1.x.
    clock.SetTime(1.5f);

    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    const auto& draw = draws[0];
    EXPECT_EQ(draw.VertexShader, leaves->m_Shader.shader);
    EXPECT_EQ(draw.Declaration, leaves->m_Shader.declaration);
    EXPECT_EQ(draw.PixelShader, nullptr);
    EXPECT_EQ(draw.RenderStates[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(TRUE));
    EXPECT_EQ(draw.RenderStates[D3DRS_ALPHATESTENABLE], static_cast<DWORD>(TRUE));
    EXPECT_EQ(draw.RenderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(draw.RenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_INVSRCALPHA));

    ExpectRegister(Register(0), {0, 0.5f, 1, 2}, "c0");
    EXPECT_FLOAT_EQ(Register(1).x, 1.5f) << "c1: the leaves' time";
    // c4..c7: the transposed world-view-projection; its first row is the matrix's first column.
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    const D3DXMATRIX& world = leaves->m_pObject->m_WorldMatrix;
    const D3DXMATRIX expected = world * *helper->GetTransform(D3DTS_VIEW) * *helper->GetTransform(D3DTS_PROJECTION);
    for (UINT row = 0; row < 4; ++row)
        ExpectRegister(Register(4 + row), {expected(0, row), expected(1, row), expected(2, row), expected(3, row)}, "c4..c7");
    ExpectRegister(Register(8), {-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f}, "c8: the sine series");
    ExpectRegister(Register(10), {1.07f, 0, 0, 0}, "c10");
    // With min and max wind scale both 0.5 there is no range to pick from: 0.5 distortion w times
    // 0.5 gives 0.25.
    ExpectRegister(Register(11), {0, 0, 0, 0.25f}, "c11: the distortion times the wind");
    ExpectRegister(Register(14), {1, 2, 3, 4}, "c14: the direction, unscaled (c25.x scales it in the shader)");
    ExpectRegister(Register(17), {4, 1.5707964f, 3.1415927f, 6.2831855f}, "c17");
    // Start 10 and end 30 from the fog mode, 0.05 = 1 / (30 - 10), then the density 0.02.
    ExpectRegister(Register(20), {10, 30, 0.05f, 0.02f}, "c20: the fog");
    // c25.x is 2, the wave frequency set above.
    ExpectRegister(Register(25), {2, 0.01f, 0.001f, 0.0001f}, "c25");
    ExpectRegister(Register(26), {0.25f, 0.5f, 0.75f, 1}, "c26: the ambient colour");

    // With projection shadows on, the other shader and the shadow matrix in c26..c29.
    leaves->m_bProjShadowsEnabled = true;
    // A translation by (7, 8, 9) has (1, 0, 0, 7) as the first row of its transpose; this load
    // also overwrites the ambient colour that c26 held in the draw before.
    D3DXMatrixTranslation(&leaves->m_ProjShadowMatrix, 7, 8, 9);
    const auto shadowDraws = Draw();
    ASSERT_EQ(shadowDraws.size(), 1u);
    EXPECT_EQ(shadowDraws[0].VertexShader, leaves->m_ProjShadowShader.shader);
    ExpectRegister(Register(26), {1, 0, 0, 7}, "c26: the transposed shadow matrix's first row");
}

TEST_F(LeavesShaderPath, AMissingShaderFileIsLoggedAndTheLeavesDrawWithTheirMaterials)
{
    Leaves* leaves = manager->AddLeaves("Flags_01");
    ASSERT_NE(leaves, nullptr);
    const size_t logStart = g_Log.Position();
    // No shader file has been written, so both lookups fail: the plain variant is logged without a
    // name and the shadow variant with its name. The draw then runs with no vertex shader.
    manager->SetFogMode({.mode = D3DFOG_EXP});
    const std::string log = g_Log.TextSince(logStart);
    EXPECT_NE(log.find("Error while initializing leafs. No file with shader.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error while initializing leafs. No file with shader LeavesProjShadows.vsh.\n"), std::string::npos)
        << log;
    EXPECT_EQ(leaves->m_Shader.shader, nullptr);
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 1u) << "drawn by the material";
    EXPECT_EQ(draws[0].VertexShader, nullptr);
}

TEST_F(LeavesShaderPath, ADeviceWithoutVertexShader11LoadsNothingAndSaysNothing)
{
    WriteShader("LeavesFogLinear.vsh");
    WriteShader("LeavesProjShadowsFogLinear.vsh");
    Leaves* leaves = manager->AddLeaves("Flags_01");
    ASSERT_NE(leaves, nullptr);
    {
        // A second recording device whose caps report vertex shader version 0.0.
        RecordingDeviceHolder older(16, 16, [](platform::d3d9::RecordingDirect3D& d3d) {
            d3d.Caps.VertexShaderVersion = D3DVS_VERSION(0, 0);
        });
        Scene olderScene(older.device);
        // SetFogMode reads the caps through the manager's scene; the scene pointer is restored
        // before olderScene goes out of scope.
        manager->m_pScene = &olderScene;
        const size_t logStart = g_Log.Position();
        manager->SetFogMode({.mode = D3DFOG_LINEAR});
        EXPECT_EQ(g_Log.TextSince(logStart), "");
        manager->m_pScene = scene.get();
    }
    // Points the helper back at the fixture's device after the older device's block has ended.
    CGraphicsDevice::Instance()->SetDevice(holder.device);
    EXPECT_EQ(leaves->m_Shader.shader, nullptr) << "the files are there, the device cannot run them";
}

}  // namespace
