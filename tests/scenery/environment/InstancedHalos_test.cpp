// Instanced halos and halo groups on the recording device: kinds in name order from whole-name
// markers, the 36-byte vertices with their packed colours, the index pattern, one draw, the same
// draw after a lost device, the halo picture from the storage or as set; groups, their angle keys
// in degrees, and the fading by view angle.
#include "scenery/environment/InstancedHalos.h"

#include "Foundation/Log.h"
#include "Scene/SceneTestSupport.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Tex.h"

#include <filesystem>
#include <fstream>
#include <numbers>

namespace {

using namespace SceneTest;
using environment::HaloGroups;
using environment::InstancedHalos;
using platform::d3d9::DrawRecord;

GeomObjectDesc Marker(const std::string& name, float x, float y, float z, const std::string& parent = {})
{
    return Box(At(name, x, y, z, parent), "Glow", 0.1f);
}

// A width x height picture of one colour saved as PNG: the storage's halo picture.
std::string PngOfOneColour(IDirect3DDevice9* device, UINT width, UINT height, D3DCOLOR colour)
{
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    surface->LockRect(&locked, nullptr, 0);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = colour;
    surface->UnlockRect();
    ID3DXBuffer* buffer = nullptr;
    EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_PNG, surface, nullptr, nullptr), D3D_OK);
    surface->Release();
    std::string bytes;
    if (buffer) {
        bytes.assign(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
        buffer->Release();
    }
    return bytes;
}

D3DSURFACE_DESC SizeOf(IDirect3DBaseTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    if (texture && texture->GetType() == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
    return desc;
}

class HaloTest : public SceneFixture {
protected:
    HaloTest()
    {
        // 4 x 2: told apart from the markers' own 2 x 2 picture.
        std::ofstream(dir / "Light_halo01.png", std::ios::binary) << PngOfOneColour(holder.device, 4, 2, 0xFFFFE0C0u);
        std::filesystem::copy_file(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/InstHalos.xml",
                                   dir / "InstHalos.xml", std::filesystem::copy_options::overwrite_existing);
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        PackBuilder pack;
        pack.AddTextureImage("glow.dds", MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
        pack.AddMaterial({.name = "Glow", .maps = {{.type = "Diffuse", .textures = {"glow.dds"}}}});
        pack.AddGeomObject(Marker("Halo_road_01", 1, 0, 5));
        pack.AddGeomObject(Marker("Halo_road_02", 2, 0, 5));
        pack.AddGeomObject(Marker("Halo_red_07", 3, 0, 5));
        pack.AddGeomObject(Marker("bb2_Halo_car_back_01", 4, 0, 5));
        pack.AddGeomObject(Marker("Pole_01", 0, 0, 0));
        pack.AddGeomObject(Marker("bb2_traffic_light_01", 0, 0, 3, "Pole_01"));
        // Hung from a camera: no geometry parent.
        pack.AddCamera(CameraAt("Camera_01", 0, 0, 10));
        pack.AddGeomObject(Marker("bb2_traffic_light_02", 0, 0, 3, "Camera_01"));
        Load("halos.sss", pack);
        scene->Update();
        tuning.Get("Halo.red.color.r", 1.2f);
        tuning.Get("Halo.red.color.g", -0.1f);
        tuning.Get("Halo.red.color.b", 0.5f);
        tuning.Get("Halo.red.size", 0.8f);
        tuning.Get("Halo.red.shift", 0.4f);
        tuning.Get("Halo.red.unityDistance", 15.0f);
    }
    TuningControl tuning;
};

TEST_F(HaloTest, MarkersBecomeOneBatchByKindInNameOrder)
{
    InstancedHalos halos;
    halos.AddObjects(*scene, tuning, "Halo");
    ASSERT_EQ(halos.m_Kinds.size(), 2u);
    EXPECT_EQ(halos.m_Kinds.begin()->first, "red");
    EXPECT_EQ(halos.m_Kinds["road"].positions.size(), 2u);
    EXPECT_EQ(halos.HaloCount(), 3u);
    // Halo 0 is red (map order); its channels 1.2, -0.1, 0.5 pack to 255, 0, 128; alpha untuned 0.
    ASSERT_EQ(halos.m_Vertices.size(), 12u);
    EXPECT_EQ(halos.m_Vertices[0].color, 0x00FF0080u);
    EXPECT_FLOAT_EQ(halos.m_Vertices[0].x, 3.0f);
    EXPECT_FLOAT_EQ(halos.m_Vertices[2].u, 1.0f);
    EXPECT_FLOAT_EQ(halos.m_Vertices[2].v, 1.0f);
    EXPECT_FLOAT_EQ(halos.m_Vertices[3].size, 0.8f);
    EXPECT_FLOAT_EQ(halos.m_Vertices[3].shift, 0.4f);
    EXPECT_FLOAT_EQ(halos.m_Vertices[3].unityDistance, 15.0f);
    // Untuned kinds' keys are made with 0.
    EXPECT_FLOAT_EQ(tuning.Get("Halo.road.unityDistance", -1), 0.0f);
    EXPECT_FLOAT_EQ(halos.m_Vertices[4].size, 0.0f);
    // Indices of halo 1: 4, 7, 5, 5, 7, 6.
    const auto* indices = reinterpret_cast<const uint32_t*>(halos.m_pIndexBuffer->Lock(false));
    const uint32_t second[6] = {4, 7, 5, 5, 7, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[6 + i], second[i]);
    // The markers are gone; a name that does not match as a whole stays.
    for (const char* gone : {"Halo_road_01", "Halo_road_02", "Halo_red_07"})
        EXPECT_EQ(scene->GetObject(gone, Object::kAny), nullptr) << gone;
    EXPECT_NE(scene->GetGeomObject("bb2_Halo_car_back_01"), nullptr);

    // One draw of 12 vertices and 6 triangles, stride 36, added to what is behind, no depth writes.
    auto drawOnce = [&] {
        holder.device->BeginScene();
        holder.device->ClearDraws();
        halos.Render();
        holder.device->EndScene();
        return holder.device->Draws();
    };
    std::vector<DrawRecord> draws = drawOnce();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Call, "DrawIndexedPrimitive");
    EXPECT_EQ(draws[0].NumVertices, 12u);
    EXPECT_EQ(draws[0].PrimitiveCount, 6u);
    EXPECT_EQ(draws[0].StreamStrides[0], 36u);
    EXPECT_NE(draws[0].Declaration, nullptr);
    EXPECT_EQ(draws[0].RenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(draws[0].RenderStates[D3DRS_ZWRITEENABLE], 0u);
    // The picture is the storage's "Light_halo01.png", whatever the markers wore.
    ASSERT_NE(halos.GetTexture(), nullptr);
    EXPECT_EQ(draws[0].Textures[0], halos.GetTexture());
    EXPECT_EQ(SizeOf(draws[0].Textures[0]).Width, 4u);
    EXPECT_EQ(SizeOf(draws[0].Textures[0]).Height, 2u);

    // A lost device takes the vertex buffer; the next draw writes it again, the same.
    D3DPRESENT_PARAMETERS params = holder.params;
    ASSERT_TRUE(CGraphicsDevice::Instance()->ResetDevice(&params)) << holder.device->LiveDefaultPoolCount();
    EXPECT_EQ(halos.m_pVertexBuffer, nullptr);
    std::vector<DrawRecord> again = drawOnce();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].NumVertices, 12u);
    EXPECT_EQ(again[0].PrimitiveCount, 6u);
    EXPECT_EQ(again[0].StartIndex, draws[0].StartIndex);
}

TEST_F(HaloTest, APictureSetBeforeIsShownAndWithoutAnyNothingIsDrawn)
{
    auto drawsOf = [&](InstancedHalos& halos) {
        holder.device->BeginScene();
        holder.device->ClearDraws();
        halos.Render();
        holder.device->EndScene();
        return holder.device->Draws();
    };
    IDirect3DTexture9* own = nullptr;
    ASSERT_EQ(holder.device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &own, nullptr), D3D_OK);
    {
        InstancedHalos halos;
        halos.SetTexture(own);
        halos.AddObjects(*scene, tuning, "Halo");
        EXPECT_EQ(halos.GetTexture(), own);
        const std::vector<DrawRecord> draws = drawsOf(halos);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Textures[0], own);
    }
    own->Release();

    // Nothing set and no picture in the storage: the batch is built and says why it is not drawn.
    Load("halos2.sss", [] {
        PackBuilder pack;
        pack.AddGeomObject(Marker("Halo_park_01", 1, 0, 5));
        return pack;
    }());
    std::filesystem::remove(dir / "Light_halo01.png");
    InstancedHalos halos;
    const size_t logged = g_Log.Position();
    halos.AddObjects(*scene, tuning, "Halo");
    EXPECT_EQ(halos.HaloCount(), 1u);
    EXPECT_EQ(halos.GetTexture(), nullptr);
    EXPECT_NE(g_Log.TextSince(logged).find("  halos: no picture Light_halo01.png, the instanced halos are not drawn\n"),
              std::string::npos);
    EXPECT_TRUE(drawsOf(halos).empty());
}

TEST_F(HaloTest, NoMarkerBuildsNothingAndDrawsNothing)
{
    InstancedHalos halos;
    halos.AddObjects(*scene, tuning, "Lamp");
    EXPECT_EQ(halos.HaloCount(), 0u);
    holder.device->BeginScene();
    holder.device->ClearDraws();
    halos.Render();
    holder.device->EndScene();
    EXPECT_TRUE(holder.device->Draws().empty());
    EXPECT_NE(scene->GetGeomObject("Halo_road_01"), nullptr);
}

TEST_F(HaloTest, GroupsCollectWholeNamesWithTheirParentsAndTuneInDegrees)
{
    HaloGroups groups;
    environment::AddHaloGroupObjects(groups, "TrafficLights", *scene, "bb2_.*traffic.*");
    environment::AddHaloGroupObjects(groups, "Nothing", *scene, "nothing_.*");
    ASSERT_EQ(groups["TrafficLights"].objects.size(), 2u);
    EXPECT_EQ(groups["TrafficLights"].objects[0].second, scene->GetGeomObject("Pole_01"));
    EXPECT_EQ(groups["TrafficLights"].objects[1].second, nullptr);

    tuning.Get("Halo.TrafficLights.StartDisappearAngle", 30.0f);
    tuning.Get("Halo.TrafficLights.EndDisappearAngle", 80.0f);
    auto links = environment::RegisterHaloGroupTuning(groups, tuning, "Halo");
    EXPECT_NEAR(groups["TrafficLights"].startDisappearAngle, 0.5235988f, 1e-6f);
    EXPECT_NEAR(groups["TrafficLights"].endDisappearAngle, 1.3962634f, 1e-6f);
    // Missing keys are made in degrees, so an untuned group keeps its 0 to 90 degrees.
    EXPECT_FLOAT_EQ(tuning.Get("Halo.Nothing.StartDisappearAngle", -1), 0.0f);
    EXPECT_NEAR(tuning.Get("Halo.Nothing.EndDisappearAngle", -1), 90.0f, 1e-4f);
    EXPECT_NEAR(groups["Nothing"].endDisappearAngle, 1.5707964f, 1e-6f);
    // An edit reaches the group.
    tuning.Get("Halo.TrafficLights.EndDisappearAngle", 0) = 90;
    tuning.CallParameterLinks("Halo.TrafficLights.EndDisappearAngle");
    EXPECT_NEAR(groups["TrafficLights"].endDisappearAngle, 1.5707963f, 1e-6f);
}

TEST(HaloFading, LevelsFollowTheAngleBetweenBillboardAndLamp)
{
    const float start = 20 * 0.017453292f, end = 60 * 0.017453292f;
    const float half = 0.5f * std::numbers::pi_v<float> / 180;
    const struct {
        float degrees;
        D3DCOLOR expected;
    } cases[] = {{0, 0xFFFFFFFFu}, {10, 0xFFFFFFFFu}, {40, 0xFF808080u}, {60, 0xFF000000u}, {120, 0xFF000000u}};
    for (const auto& c : cases) {
        D3DXMATRIX billboard, lamp;
        D3DXMatrixIdentity(&lamp);
        D3DXMatrixRotationZ(&billboard, c.degrees * 2 * half);
        EXPECT_EQ(environment::HaloFadeColor(billboard, lamp, start, end), c.expected) << c.degrees;
    }
    // Head-on with a dot a little over 1 (rounding): full, not NaN-dark.
    EXPECT_EQ(environment::HaloFadeColorOfDot(1.0f + 1e-7f, start, end), 0xFFFFFFFFu);
    EXPECT_EQ(environment::HaloFadeColorOfDot(1.0000001f, 0, 1.5707964f), 0xFFFFFFFFu);
    // Untuned (0 to 90 degrees): linear, 45 degrees is half.
    EXPECT_EQ(environment::HaloFadeColorOfDot(std::cos(45 * 2 * half), 0, 1.5707964f), 0xFF808080u);
}

}  // namespace
