/*
 * Exercises CGraphicsDevice's state cache against a recording Direct3D 9 device: repeated sets of
 * a cached value must not reach the device, and PushStates/PopStates levels undo each changed
 * state once. Each test builds a RecordingDeviceHolder and takes the CGraphicsDevice through
 * Instance(). It then checks the cached values against the device's own state or against the calls
 * the device recorded. Further tests cover refused indices and levels with their log lines,
 * defaults after ResetDevice, light records, lost-device notification order, clip plane spaces,
 * texture sizes and FormatString's length limit.
 */
#include "Utils/GraphicsDevice.h"

#include "Foundation/Log.h"
#include "Utils/DeviceObject.h"
#include "support/CachedDefaults.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Returns the float's bit pattern as a DWORD, the form in which Direct3D 9 float render states
// such as D3DRS_POINTSIZE_MAX are stored; memcpy copies the bits without a pointer cast.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// Counts every state-setting call the recording device has seen since its last ClearCalls, across
// render, texture-stage and sampler states, so one check covers any of the three groups.
size_t CountSets(platform::d3d9::RecordingDevice* device)
{
    return device->CountCalls("SetRenderState") + device->CountCalls("SetTextureStageState") +
           device->CountCalls("SetSamplerState");
}

// One state of each group, set and read back through the helper and through the device.
struct GroupCase {
    const char* name;
    // set writes through the helper, cached reads the helper's cache, and onDevice asks the device
    // directly, so a test can check both that the cache is right and that the device agrees with
    // it.
    std::function<void(CGraphicsDevice*, DWORD)> set;
    std::function<DWORD(CGraphicsDevice*)> cached;
    std::function<DWORD(IDirect3DDevice9*)> onDevice;
};

std::vector<GroupCase> Groups()
{
    // Stage 7 and sampler 3 lie within the caches; each case only compares what it wrote with what
    // it reads, so small integer values serve for all three states.
    return {
        {"render state", [](CGraphicsDevice* g, DWORD v) { g->SetRenderState(D3DRS_ALPHAREF, v); },
         [](CGraphicsDevice* g) { return g->GetRenderState(D3DRS_ALPHAREF); },
         [](IDirect3DDevice9* d) { DWORD v = 0; d->GetRenderState(D3DRS_ALPHAREF, &v); return v; }},
        {"texture-stage state",
         [](CGraphicsDevice* g, DWORD v) { g->SetTextureStageState(7, D3DTSS_RESULTARG, v); },
         [](CGraphicsDevice* g) { return g->GetTextureStageState(7, D3DTSS_RESULTARG); },
         [](IDirect3DDevice9* d) { DWORD v = 0; d->GetTextureStageState(7, D3DTSS_RESULTARG, &v); return v; }},
        {"sampler state", [](CGraphicsDevice* g, DWORD v) { g->SetSamplerState(3, D3DSAMP_MAXANISOTROPY, v); },
         [](CGraphicsDevice* g) { return g->GetSamplerState(3, D3DSAMP_MAXANISOTROPY); },
         [](IDirect3DDevice9* d) { DWORD v = 0; d->GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &v); return v; }},
    };
}

TEST(GraphicsDeviceTest, HitsMakeNoCallAndEachLevelUndoesOnceToTheValueBeforeItsFirstChange)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    for (const GroupCase& c : Groups()) {
        SCOPED_TRACE(c.name);
        // The first set may reach the device; ClearCalls then leaves the second, identical set as
        // a pure cache hit.
        c.set(g, 5);
        holder.device->ClearCalls();
        c.set(g, 5);
        EXPECT_EQ(CountSets(holder.device), 0u) << "a hit reached the device";

        // Level 1 records 5 as its undo value at its first change (to 6); the later set to 7 adds
        // no record.
        g->PushStates();
        c.set(g, 6);
        c.set(g, 7);
        // Level 2 records 7, the value when it first changes the state to 8.
        g->PushStates();
        c.set(g, 8);
        EXPECT_EQ(c.onDevice(holder.device), 8u);
        // Popping level 2 writes 7 back to both the cache and the device.
        g->PopStates();
        EXPECT_EQ(c.cached(g), 7u);
        EXPECT_EQ(c.onDevice(holder.device), 7u);
        // Level 1 already holds a record for this state, so the change to 9 adds none, and the pop
        // below restores 5, not 7, in one call.
        c.set(g, 9);
        holder.device->ClearCalls();
        g->PopStates();
        EXPECT_EQ(CountSets(holder.device), 1u) << "one undo record per state and level";
        EXPECT_EQ(c.cached(g), 5u);
        EXPECT_EQ(c.onDevice(holder.device), 5u);

        // Set back to the old value before the pop: nothing to replay.
        g->PushStates();
        // 10 then 5 leaves the state at its value from before the level, so the pop finds it
        // unchanged and issues no set.
        c.set(g, 10);
        c.set(g, 5);
        holder.device->ClearCalls();
        g->PopStates();
        EXPECT_EQ(CountSets(holder.device), 0u);
    }
}

TEST(GraphicsDeviceTest, RefusesIndicesBeyondItsCachesWithALogLine)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // Only log text written after this position is searched, so lines from earlier tests cannot
    // satisfy the checks.
    const size_t logBefore = g_Log.Position();
    holder.device->ClearCalls();
    // Each set below names a stage, sampler or state type the test expects to be outside the
    // caches; inside an open level, a refused set must also leave nothing for PopStates to replay,
    // which the zero count after the pop confirms.
    g->PushStates();
    g->SetTextureStageState(8, D3DTSS_COLOROP, 3);  // a ninth stage
    g->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 3);
    g->SetSamplerState(8, D3DSAMP_MINFILTER, 2);
    g->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 2);
    g->SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1);
    g->SetRenderState(static_cast<D3DRENDERSTATETYPE>(0x7fffffff), 1);
    g->PopStates();
    EXPECT_EQ(CountSets(holder.device), 0u);
    const std::string log = g_Log.TextSince(logBefore);
    // The log line names both the stage and the state type, here stage 8 and D3DTSS_COLOROP.
    EXPECT_NE(log.find("SetTextureStageState: index (8, 1) is beyond the state cache"), std::string::npos) << log;
    EXPECT_NE(log.find("SetSamplerState"), std::string::npos);
    EXPECT_NE(log.find("SetRenderState"), std::string::npos);
    // Reading an out-of-range stage gives 0 rather than the refused value 3.
    EXPECT_EQ(g->GetTextureStageState(8, D3DTSS_COLOROP), 0u);
}

TEST(GraphicsDeviceTest, PushesBeyondTheLastLevelAndPopsAtTheBaseAreLoggedAndIgnored)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // Fog starts off, so once all levels are popped the state must read 0 again.
    g->SetRenderState(D3DRS_FOGENABLE, 0);
    const size_t logBefore = g_Log.Position();
    // Twelve pushes against a limit of ten: levels 1 to 10 open, the last two pushes are only
    // logged, and their sets fall into level 10.
    for (int i = 0; i < 12; ++i) {
        g->PushStates();
        g->SetRenderState(D3DRS_FOGENABLE, i % 2 == 0 ? 1 : 0);
    }
    EXPECT_EQ(g->GetStateLevel(), 10u);
    // Ten of the twelve pops close levels; the other two, and the extra pop below, find no level
    // open and are logged.
    for (int i = 0; i < 12; ++i)
        g->PopStates();
    EXPECT_EQ(g->GetStateLevel(), 0u);
    EXPECT_EQ(g->GetRenderState(D3DRS_FOGENABLE), 0u);
    g->PopStates();
    EXPECT_EQ(g->GetStateLevel(), 0u);
    const std::string log = g_Log.TextSince(logBefore);
    EXPECT_NE(log.find("PushStates: more than 10 levels open, ignored"), std::string::npos);
    EXPECT_NE(log.find("PopStates: no level open, ignored"), std::string::npos);
}

TEST(GraphicsDeviceTest, CachedDefaultsEqualTheDevicesOwnStatesAfterSetDeviceAndReset)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // The support helper compares the cache with the device's own states right after the holder
    // has set the device up.
    ExpectCachedDefaultsMatchDevice(holder.device);
    // 64.0f is compared by bits, because the cache stores float states as DWORDs.
    EXPECT_EQ(g->GetRenderState(D3DRS_POINTSIZE_MAX), Bits(64.0f));

    g->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // CULLMODE and a sampler filter were changed before the loss, so the reset has values to put
    // back to their defaults.
    holder.device->LoseDevice(0);
    D3DPRESENT_PARAMETERS pp = holder.params;
    ASSERT_TRUE(g->ResetDevice(&pp));
    ExpectCachedDefaultsMatchDevice(holder.device);
    holder.device->ClearCalls();
    // D3DCULL_CCW is Direct3D 9's default cull mode, so after the reset the cache already holds it
    // and this set is a hit.
    g->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    EXPECT_EQ(holder.device->CountCalls("SetRenderState"), 0u);
}

TEST(GraphicsDeviceTest, ResetForgetsTheLightsSoTheyAreEnabledAgain)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, -1, 0};
    light.Diffuse = {1, 1, 1, 1};
    // Light 2 is given its parameters before it is enabled; the helper then counts one enabled
    // light.
    ASSERT_EQ(g->SetLight(2, &light), D3D_OK);
    ASSERT_EQ(g->LightEnable(2, TRUE), D3D_OK);
    EXPECT_EQ(g->GetEnabledLightCount(), 1);
    holder.device->ClearCalls();
    // The second enable is answered from the light record and does not reach the device.
    EXPECT_EQ(g->LightEnable(2, TRUE), D3D_OK);
    EXPECT_EQ(holder.device->CountCalls("LightEnable"), 0u) << "an enabled light is not enabled again";

    D3DPRESENT_PARAMETERS pp = holder.params;
    // After the reset the record reads disabled, so the enable below reaches the device again and
    // the device's own query shows the light on.
    ASSERT_TRUE(g->ResetDevice(&pp));
    EXPECT_FALSE(g->GetLightRecord(2).enabled);
    EXPECT_EQ(g->GetEnabledLightCount(), 0);
    ASSERT_EQ(g->SetLight(2, &light), D3D_OK);
    ASSERT_EQ(g->LightEnable(2, TRUE), D3D_OK);
    BOOL enabled = FALSE;
    holder.device->GetLightEnable(2, &enabled);
    EXPECT_TRUE(enabled) << "the light is back on after the reset";
}

// Appends its id to a shared vector each time it is told the device was lost, so a test can read
// both which objects were told and in what order.
class ToldObject : public CDeviceObject {
public:
    ToldObject(std::vector<int>& order, int id) : m_order(order), m_id(id) {}
    void OnLostDevice() override { m_order.push_back(m_id); }

private:
    std::vector<int>& m_order;
    int m_id;
};

TEST(GraphicsDeviceTest, ResetTellsLiveObjectsInConstructionOrderAndAFailureKeepsTheCaches)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    std::vector<int> order;
    ToldObject a(order, 1);
    {
        // This object is destroyed before any reset; id 99 never appearing in the order shows that
        // destroyed objects are not told.
        ToldObject gone(order, 99);
    }
    ToldObject b(order, 2);

    g->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The recording device fails the next Reset with D3DERR_DEVICELOST; the objects are still told
    // first, adding 1 and 2, while the failure is logged and the cached CULLMODE stays as set.
    holder.device->SetResetResult(D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = holder.params;
    const size_t logBefore = g_Log.Position();
    EXPECT_FALSE(g->ResetDevice(&pp));
    EXPECT_NE(g_Log.TextSince(logBefore).find("FAILED to reset device: D3DERR_DEVICELOST"), std::string::npos);
    EXPECT_EQ(g->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    holder.device->SetResetResult(D3D_OK);
    // The successful reset tells both objects again, so the order becomes {1, 2, 1, 2}.
    EXPECT_TRUE(g->ResetDevice(&pp));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

TEST(GraphicsDeviceTest, ClipPlaneIsWorldSpaceForFixedFunctionAndClipSpaceForShaders)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    holder.device->ClearCalls();
    // With D3DRS_CLIPPLANEENABLE off, the update returns false and makes no device call at all.
    EXPECT_FALSE(g->UpdateClipPlane());
    EXPECT_TRUE(holder.device->Calls().empty()) << "clipping off: no device call";

    D3DXMATRIX view, projection;
    D3DXMatrixTranslation(&view, 0, -2, 5);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    g->SetTransform(D3DTS_VIEW, &view);
    g->SetTransform(D3DTS_PROJECTION, &projection);
    g->WorldClipPlane() = D3DXPLANE(0, 1, 0, -1);  // keeps y >= 1
    // The world plane is set after both transforms, and the view is marked changed so the next
    // update uses the new transforms.
    g->SetViewChanged();
    g->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);

    // With no vertex shader on the device, the plane goes to the device unchanged in world space
    // and the update returns false.
    EXPECT_FALSE(g->UpdateClipPlane());
    float plane[4] = {};
    holder.device->GetClipPlane(0, plane);
    EXPECT_EQ(D3DXPLANE(plane), D3DXPLANE(0, 1, 0, -1));

    IDirect3DVertexShader9* shader = nullptr;
    const DWORD vs11[] = {0xFFFE0101, 0x0000FFFF};
    ASSERT_EQ(holder.device->CreateVertexShader(vs11, &shader), D3D_OK);
    // The shader is set on the device directly, not through the helper; the update returns true
    // only on the first shader draw after a fixed-function one.
    holder.device->SetVertexShader(shader);
    EXPECT_TRUE(g->UpdateClipPlane()) << "first shader draw after a fixed-function one";
    EXPECT_FALSE(g->UpdateClipPlane());
    holder.device->GetClipPlane(0, plane);
    // A point on the world plane lies on the clip-space plane after the view and projection.
    D3DXVECTOR4 onPlane(3, 1, 7, 1), clip;
    D3DXMATRIX viewProjection = view * projection;
    D3DXVec4Transform(&clip, &onPlane, &viewProjection);
    EXPECT_NEAR(plane[0] * clip.x + plane[1] * clip.y + plane[2] * clip.z + plane[3] * clip.w, 0.0f, 1e-4f);
    D3DXVECTOR4 above(3, 2, 7, 1);
    D3DXVec4Transform(&clip, &above, &viewProjection);
    EXPECT_GT(plane[0] * clip.x + plane[1] * clip.y + plane[2] * clip.z + plane[3] * clip.w, 0.0f);

    // Back on fixed function the update returns false; clipping is then switched off again.
    holder.device->SetVertexShader(nullptr);
    shader->Release();
    EXPECT_FALSE(g->UpdateClipPlane());
    g->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST(GraphicsDeviceTest, TextureMemorySizes)
{
    RecordingDeviceHolder holder;
    // Each texture is 256 by 256: DXT1 at half a byte per texel gives 32768, DXT5 at one byte
    // 65536, and A8R8G8B8 at four bytes 262144. Two R5G6B5 levels give 256*256*2 + 128*128*2 =
    // 131072 + 32768. L8 is expected to count as 0, like a null texture.
    struct Case {
        D3DFORMAT format;
        UINT levels;
        uint32_t bytes;
    } cases[] = {
        {D3DFMT_DXT1, 1, 32768},
        {D3DFMT_DXT5, 1, 65536},
        {D3DFMT_A8R8G8B8, 1, 262144},
        {D3DFMT_R5G6B5, 2, 131072 + 32768},
        {D3DFMT_L8, 1, 0},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(holder.device->CreateTexture(256, 256, c.levels, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        EXPECT_EQ(CGraphicsDevice::GetTextureMemorySize(texture), c.bytes) << c.format;
        texture->Release();
    }
    EXPECT_EQ(CGraphicsDevice::GetTextureMemorySize(nullptr), 0u);
}

TEST(GraphicsDeviceTest, FormatStringKeeps4090CharactersAndNoMore)
{
    // FormatString returns formatted text of up to 4090 characters; one character more gives an
    // empty string rather than a cut one.
    EXPECT_EQ(FormatString("%s-%d", "a", 7), "a-7");
    EXPECT_EQ(FormatString("%s", std::string(4090, 'x').c_str()).size(), 4090u);
    EXPECT_EQ(FormatString("%s", std::string(4091, 'x').c_str()), "");
    EXPECT_EQ(FormatString("%s", ""), "");
}

}  // namespace
