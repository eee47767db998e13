// The render queue on the recording device: opaque parts grouped by vertex buffer and near to far,
// alpha parts far to near and last, a part of priority -1 first; with and without a camera. Draws
// in a row that share a material's pass see the device as each would alone; equal parts keep their
// order from frame to frame.

#include "SceneTestSupport.h"

#include "Graphics/Material.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <tuple>

namespace {

using namespace SceneTest;

// A part outside the scene graph that records when it draws.
class MarkerPart : public RenderQueueObjectPart, public RenderQueueObject {
public:
    explicit MarkerPart(std::vector<std::string>* order) : m_pOrder(order) { m_Priority = -1; }
    void Render() override { m_pOrder->push_back("marker"); }
    void PrepareSortKey() override { m_SortKey = 1e9f; }
    int32_t GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(uint32_t) override { return this; }

private:
    std::vector<std::string>* m_pOrder;
};

class RenderQueueTest : public SceneFixture {
protected:
    void LoadRow(bool withCamera)
    {
        PackBuilder pack;
        const std::string pixels = MakeDdsArgb(2, 2, SolidPixels(2, 2, 0x80FFFFFF));
        pack.AddTextureImage("glass.dds", pixels);
        pack.AddMaterial({.name = "Stone"});
        pack.AddMaterial({.name = "Glass",
                          .maps = {{.type = "Diffuse", .textures = {"glass.dds"}},
                                   {.type = "Alpha", .textures = {"glass.dds"}}}});
        // Along the x axis, listed out of order; the camera looks from x = -100.
        pack.AddGeomObject(Box(At("Stone30", 30, 0, 0), "Stone"));
        pack.AddGeomObject(Box(At("Stone10", 10, 0, 0), "Stone"));
        pack.AddGeomObject(Box(At("Stone20", 20, 0, 0), "Stone"));
        pack.AddGeomObject(Box(At("Glass15", 15, 0, 0), "Glass"));
        pack.AddGeomObject(Box(At("Glass25", 25, 0, 0), "Glass"));
        if (withCamera) {
            // Turned to look along +x: local -Z onto world +x.
            CameraDesc camera = CameraAt("Eye", -100, 0, 0);
            camera.object.keys[0].matrix = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, -100, 0, 0, 1};
            pack.AddCamera(camera);
        }
        Load("row.sss", pack);
    }

    // Object names in draw order, from the vertex buffer offsets the draws used.
    std::vector<std::string> DrawnNames()
    {
        std::vector<std::string> names;
        for (const auto& draw : holder.device->Draws())
            for (const auto& [name, object] : scene->m_Objects)
                if (object->GetType() == Object::kGeomObject) {
                    const Mesh* mesh = static_cast<GeomObject*>(object)->GetMesh(0);
                    if (mesh && draw.StreamOffsets[0] == mesh->m_VertexBuffer->GetOffset() &&
                        draw.Streams[0] == mesh->m_VertexBuffer->GetBuffer())
                        names.push_back(name);
                }
        return names;
    }
};

TEST_F(RenderQueueTest, OpaqueNearToFarThenAlphaFarToNear)
{
    LoadRow(true);
    ASSERT_TRUE(scene->GetGeomObject("Glass15")->GetMesh(0)->m_bHasAlpha);
    std::vector<std::string> order;
    MarkerPart marker(&order);
    AddObjectPartsToList(scene->m_RenderQueue, marker);
    Frame();
    EXPECT_EQ(order, std::vector<std::string>{"marker"});
    EXPECT_EQ(DrawnNames(), (std::vector<std::string>{"Stone10", "Stone20", "Stone30", "Glass25", "Glass15"}));
    // The priority -1 part sorted before all geometry parts.
    EXPECT_EQ(scene->m_RenderQueue.front(), &marker);
    RemoveObjectPartsFromList(scene->m_RenderQueue, marker);
}

// A part of a given sort key that records when it draws.
class KeyedPart : public RenderQueueObjectPart {
public:
    KeyedPart(int id, float key, std::vector<int>* order) : m_Id(id), m_Key(key), m_pOrder(order) {}
    void Render() override { m_pOrder->push_back(m_Id); }
    void PrepareSortKey() override { m_SortKey = m_Key; }

private:
    int m_Id;
    float m_Key;
    std::vector<int>* m_pOrder;
};

// Parts of equal priority and key (one object's meshes around one origin) keep the order the queue
// gives them, so that a frame drawn again draws them in the same order: where they overlap at equal
// depth or blend, the picture does not change from one frame to the next.
TEST_F(RenderQueueTest, EqualPartsKeepTheirOrderFromFrameToFrame)
{
    std::vector<int> order;
    std::vector<std::unique_ptr<KeyedPart>> parts;
    RenderQueue queue;
    // Many, so that the sort partitions rather than inserting; listed with their keys interleaved.
    for (int id = 0; id < 60; ++id) {
        parts.push_back(std::make_unique<KeyedPart>(id, float(2 - id % 3), &order));
        queue.push_back(parts.back().get());
    }
    std::vector<int> expected;
    for (int key = 0; key < 3; ++key)
        for (int id = 0; id < 60; ++id)
            if (2 - id % 3 == key)
                expected.push_back(id);
    for (int frame = 1; frame <= 3; ++frame) {
        order.clear();
        SortAndRenderQueue(queue);
        EXPECT_EQ(order, expected) << "frame " << frame;
    }
}

TEST_F(RenderQueueTest, WithoutACameraEverythingDrawsOpaqueFirst)
{
    LoadRow(false);
    Frame();
    const std::vector<std::string> names = DrawnNames();
    ASSERT_EQ(names.size(), 5u);
    // Distance 0 for all: the groups still hold, alpha last.
    EXPECT_EQ(std::count_if(names.begin(), names.begin() + 3, [](const std::string& n) { return n[0] == 'S'; }), 3);
    EXPECT_EQ(names[3].substr(0, 5), "Glass");
    EXPECT_EQ(names[4].substr(0, 5), "Glass");
}

TEST_F(RenderQueueTest, RemovingAnObjectTakesAllItsPartsAndKeepsTheOrder)
{
    LoadRow(true);
    Frame();
    RenderQueue before = scene->m_RenderQueue;
    GeomObject* stone = scene->GetGeomObject("Stone20");
    scene->RemoveObject(stone);
    before.erase(std::find(before.begin(), before.end(), stone->GetPart(0)));
    EXPECT_EQ(scene->m_RenderQueue, before);
    stone->GetParent()->RemoveChild(stone);
    delete stone;
    holder.device->ClearDraws();
    Frame();
    EXPECT_EQ(DrawnNames(), (std::vector<std::string>{"Stone10", "Stone30", "Glass25", "Glass15"}));
}

// An effect of one shader pass whose constants follow the object (its world matrix) and the
// lights left on for it.
constexpr const char* kLitShaderEffect = R"(<?xml version="1.0" encoding="utf-8"?>
<Effect>
  <Name>ShaderLit</Name>
  <Condition></Condition>
  <Technique>
    <Name>Shader</Name>
    <Pass>
      <RenderState State="Lighting" Value="False"/>
      <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
      <PixelShaderConstant Type="Float4" Value="Variable:LightMaterialDiffuse"/>
      <VertexShader>
        <Declaration>
          <Stream>
            <Register Number="0" Type="Float3" Semantics="Position"/>
          </Stream>
        </Declaration>
        <Code Type="hlsl"><![CDATA[
float4 main(float4 position : POSITION) : POSITION { return mul(position, WorldViewProjectionMatrix); }
]]></Code>
      </VertexShader>
      <PixelShader>
        <Code Type="hlsl"><![CDATA[
float4 main() : COLOR0 { return LightMaterialDiffuse; }
]]></Code>
      </PixelShader>
    </Pass>
  </Technique>
</Effect>
)";

// Everything the device holds at a draw that a draw can depend on, as one comparable list.
std::vector<uint32_t> DeviceStateAtDraw(IDirect3DDevice9* device)
{
    std::vector<uint32_t> state;
    auto addFloats = [&state](const float* values, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &values[i], sizeof bits);
            state.push_back(bits);
        }
    };
    for (D3DTRANSFORMSTATETYPE type : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        D3DMATRIX m{};
        device->GetTransform(type, &m);
        addFloats(&m._11, 16);
    }
    float constants[8 * 4] = {};
    device->GetVertexShaderConstantF(0, constants, 8);
    addFloats(constants, 32);
    device->GetPixelShaderConstantF(0, constants, 8);
    addFloats(constants, 32);
    D3DMATERIAL9 material{};
    device->GetMaterial(&material);
    addFloats(&material.Diffuse.r, sizeof material / sizeof(float));
    for (DWORD stage = 0; stage < 8; ++stage) {
        for (DWORD type = 1; type <= 32; ++type) {
            DWORD value = 0;
            device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value);
            state.push_back(value);
        }
        for (DWORD type = 1; type <= 13; ++type) {
            DWORD value = 0;
            device->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(type), &value);
            state.push_back(value);
        }
    }
    for (DWORD light = 0; light < 8; ++light) {
        BOOL on = FALSE;
        device->GetLightEnable(light, &on);
        state.push_back(static_cast<uint32_t>(on));
    }
    return state;
}

// Objects of one material drawn in a row share its pass: the pass is set up once, yet every draw
// sees the states, bindings and constants it would see drawn alone, including an object that
// switches a light off for itself, a hidden object and an object with states of its own between
// two of the row, and the objects after a change of material. The stones carry the alpha-blend
// switch that the city's object lists give every object ("off", as their draws have it anyway):
// it does not break their rows.
TEST_F(RenderQueueTest, ObjectsSharingAMaterialDrawAsEachWouldDrawAlone)
{
    std::ofstream(std::filesystem::path(dir.Path()) / "ShaderLit.xml") << kLitShaderEffect;
    PackBuilder pack;
    pack.AddMaterial({.name = "Stone"});
    pack.AddMaterial({.name = "Lamp", .diffuse = {0.5f, 0.25f, 1, 1}});
    const char* names[] = {"Stone10", "Stone11", "Stone12", "Lamp13", "Lamp14", "Lamp15",
                           "Stone16", "Stone17", "Stone18", "Stone19", "Lamp20", "Stone21"};
    float x = 10;
    for (const char* name : names)
        pack.AddGeomObject(Box(At(name, x++, 0, 0), std::string(name).substr(0, std::string(name).size() - 2)));
    pack.AddLight({.object = At("Sun", 15, 5, 0), .range = 1000, .excluded = {"Stone12", "Lamp14"}});
    CameraDesc camera = CameraAt("Eye", -100, 0, 0);
    camera.object.keys[0].matrix = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, -100, 0, 0, 1};
    pack.AddCamera(camera);
    Load("rows.sss", pack);
    scene->GetMaterial("Lamp")->SetEffectNameTemplate("ShaderLit");
    for (const char* name : names)
        if (std::string(name).starts_with("Stone")) {
            scene->GetGeomObject(name)->m_bAlphaBlendOverride = true;
            scene->GetGeomObject(name)->m_bAlphaBlendEnable = false;
        }
    scene->GetGeomObject("Stone11")->SetVisible(false, false);
    GeomObject* own = scene->GetGeomObject("Stone17");
    own->m_bAmbientOverride = true;
    own->m_AmbientColor = 0xFF405060;

    IDirect3DDevice9* device = holder.device;
    std::vector<std::vector<uint32_t>> states;
    holder.device->SetDrawObserver([&] { states.push_back(DeviceStateAtDraw(device)); });
    Frame();  // materials refreshed, queue sorted
    const std::vector<std::string> order = DrawnNames();
    std::vector<std::string> shown(std::begin(names), std::end(names));
    shown.erase(shown.begin() + 1);
    ASSERT_EQ(order, shown);

    auto frame = [&](bool alone) {
        states.clear();
        holder.device->ClearDraws();
        holder.device->ClearCalls();
        holder.device->BeginScene();
        if (alone) {
            scene->Update();
            for (RenderQueueObjectPart* part : scene->m_RenderQueue)
                part->Render();
        } else {
            scene->Render();
        }
        holder.device->EndScene();
        return std::make_pair(holder.device->Draws(), states);
    };
    const auto [aloneDraws, aloneStates] = frame(true);
    const size_t aloneMaterialSets = holder.device->CountCalls("SetMaterial");
    const auto [sharedDraws, sharedStates] = frame(false);
    holder.device->SetDrawObserver({});
    EXPECT_EQ(DrawnNames(), order);

    ASSERT_EQ(sharedDraws.size(), aloneDraws.size());
    ASSERT_NE(aloneDraws[2].VertexShader, nullptr);  // the lamps draw with their shader
    ASSERT_EQ(sharedStates.size(), aloneStates.size());
    for (size_t i = 0; i < sharedDraws.size(); ++i) {
        SCOPED_TRACE("draw " + std::to_string(i) + " (" + order[i] + ")");
        auto bindings = [](const platform::d3d9::DrawRecord& r) {
            return std::tie(r.Textures, r.Streams, r.StreamOffsets, r.StreamStrides, r.Indices, r.FVF, r.Declaration,
                            r.VertexShader, r.PixelShader, r.StartIndex, r.PrimitiveCount);
        };
        EXPECT_EQ(sharedDraws[i].RenderStates, aloneDraws[i].RenderStates);
        EXPECT_TRUE(bindings(sharedDraws[i]) == bindings(aloneDraws[i]));
        EXPECT_TRUE(sharedStates[i] == aloneStates[i]);
    }
    // The rows are real: Stone10-12, Lamp13-15 and Stone18-19 each set their pass up once.
    EXPECT_EQ(aloneMaterialSets - holder.device->CountCalls("SetMaterial"), 4u);
}

// An object's own render states reach its draw and no other: the next object's draw sees the
// states as they were, whether that object opens a level of its own or not.
TEST_F(RenderQueueTest, ObjectOverridesReachOnlyTheirOwnDraw)
{
    struct Case {
        const char* what;
        D3DRENDERSTATETYPE state;
        DWORD value;
        void (*apply)(GeomObject&);
    };
    const Case cases[] = {
        {"depth writes off", D3DRS_ZWRITEENABLE, 0, [](GeomObject& o) { o.m_ZWriteEnable = 0; }},
        {"ambient", D3DRS_AMBIENT, 0xFF102030,
         [](GeomObject& o) {
             o.m_bAmbientOverride = true;
             o.m_AmbientColor = 0xFF102030;
         }},
        {"depth bias", D3DRS_DEPTHBIAS, 0x3A000000,
         [](GeomObject& o) {
             o.m_bDepthBiasOverride = true;
             o.m_DepthBias = 0x3A000000;
         }},
        {"extra state", D3DRS_POINTSIZE, 0x40000000,
         [](GeomObject& o) { o.m_ExtraRenderStates[D3DRS_POINTSIZE] = 0x40000000; }},
        {"alpha blending on", D3DRS_ALPHABLENDENABLE, 1,
         [](GeomObject& o) {
             o.m_bAlphaBlendOverride = true;
             o.m_bAlphaBlendEnable = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene = std::make_unique<Scene>(holder.device);
        LoadRow(true);
        Frame();
        holder.device->ClearDraws();
        Frame();
        const auto baseline = holder.device->Draws();
        ASSERT_EQ(DrawnNames(), (std::vector<std::string>{"Stone10", "Stone20", "Stone30", "Glass25", "Glass15"}));
        ASSERT_NE(baseline[1].RenderStates[c.state], c.value);
        c.apply(*scene->GetGeomObject("Stone20"));
        holder.device->ClearDraws();
        Frame();
        const auto& draws = holder.device->Draws();
        ASSERT_EQ(draws.size(), baseline.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            auto expected = baseline[i].RenderStates;
            if (i == 1)
                expected[c.state] = c.value;
            EXPECT_EQ(draws[i].RenderStates, expected) << "draw " << i;
        }
    }
}

}  // namespace
