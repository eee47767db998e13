// Bones and CPU skinning: weights out of the vertices and the bone stream, bone look-up with bad
// indices and missing objects, the scripts' switch to skinning on the graphics card, the modifier on a
// two-bone strip of a person, and the SSE blend held to the scalar one.

#include "Scene/Pack/PackFormat.h"
#include "Scene/SkeletalAnimationModifierSSE.h"
#include "Scene/SkinBlend.h"
#include "Scene/ScriptBindings.h"
#include "SceneTestSupport.h"
#include "Utils/Lua/LuaBind.h"
#include "Utils/Timer.h"

#include <lua.hpp>

#include <random>

namespace {

using namespace SceneTest;

// 0xF00 is the Direct3D FVF texture-count field; clearing it and setting 0x200 keeps the skinned
// format but with two coordinate sets.
constexpr uint32_t kSkinnedTwoSets = (ScenePack::kFvfSkinnedNormalTex1 & ~0xF00u) | 0x200u;

Vertex Skinned(float x, float z, std::array<float, 3> weights, std::array<uint8_t, 4> bones)
{
    // The second coordinate set swaps the first, (z, x), so the two sets can be told apart after
    // the blend.
    return Vertex{.position = {x, 0, z}, .normal = {0, -1, 0}, .uv = {x, z}, .uv2 = {z, x}, .weights = weights,
                  .bones = bones};
}

// A strip up the z axis: v0 on the hip bone, v1 half and half, v2 on the spine, v3 on no bone,
// v4 on bone 7 alone (a slot no ref fills).
MeshDesc Strip(uint32_t format = ScenePack::kFvfSkinnedNormalTex1,
               std::vector<std::pair<std::string, int>> bones = {{"Unit_test_01_Bip01", 0},
                                                                 {"Unit_test_01_Bip01_Spine", 1}})
{
    MeshDesc strip;
    strip.material = "Skin";
    strip.vertexFormat = format;
    // Index 255 marks an unused slot; vertex 3 has no bone at all, and vertex 4 names index 7,
    // which no ref in the default list fills.
    strip.vertices = {Skinned(0, 0, {1, 0, 0}, {0, 255, 255, 255}), Skinned(0, 1, {0.5f, 0.5f, 0}, {0, 1, 255, 255}),
                      Skinned(0, 2, {1, 0, 0}, {1, 255, 255, 255}), Skinned(1, 1, {0, 0, 0}, {255, 255, 255, 255}),
                      Skinned(1, 2, {1, 0, 0}, {7, 255, 255, 255})};
    // Two triangles, (0, 1, 3) and (1, 2, 4).
    strip.indices = {0, 1, 3, 1, 2, 4};
    strip.bones = std::move(bones);
    return strip;
}

class SkinningFixture : public SceneFixture {
protected:
    // The hierarchy: root at the origin, hip bone under it at the origin, spine under the hip one
    // unit up z, and the body holding the strip under the root.
    void LoadPerson(const MeshDesc& strip)
    {
        PackBuilder pack;
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01", 0, 0, 0)});
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01_Bip01", 0, 0, 0, "Unit_test_01")});
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01_Bip01_Spine", 0, 0, 1, "Unit_test_01_Bip01")});
        pack.AddGeomObject(GeomObjectDesc{.object = At("Unit_test_01_Body", 0, 0, 0, "Unit_test_01"),
                                          .frames = {{.meshes = {strip}}}});
        Load("Person.sss", pack);
        // dynamic_cast yields null if the object is not a GeomObject, which the assert below
        // catches.
        body = dynamic_cast<GeomObject*>(scene->GetObject("Unit_test_01_Body", Object::kAny));
        spine = scene->GetObject("Unit_test_01_Bip01_Spine", Object::kAny);
        ASSERT_TRUE(body && spine);
    }
    D3DXVECTOR3 Skinned(uint32_t vertex) const
    {
        const Mesh* mesh = body->GetMesh(0);
        D3DXVECTOR3 p;
        // The first 12 bytes of each record are the position, read at vertex times the mesh's
        // current stride.
        std::memcpy(&p, mesh->m_VertexBuffer->Lock(false) + size_t(vertex) * mesh->m_Stride, 12);
        return p;
    }
    void Advance()
    {
        // Each step moves the global clock 0.04; the modifier only recomputes once the clock has
        // moved.
        time += 0.04;
        GetGlobalTimer()->SetTime(float(time));
    }
    std::string LogSince(size_t start) { return g_Log.TextSince(start); }

    GeomObject* body = nullptr;
    Object* spine = nullptr;
    double time = 100.0;
};

TEST_F(SkinningFixture, WeightsLeaveTheVerticesAndFillTheBoneStream)
{
    LoadPerson(Strip());
    Mesh* mesh = body->GetMesh(0);
    // Loading strips the weights and indices out of the vertices: the format drops to position,
    // normal and one set, 32 bytes (3 + 3 + 2 floats).
    EXPECT_EQ(mesh->m_FVF, ScenePack::kFvfPositionNormalTex1);
    EXPECT_EQ(mesh->m_Stride, 32u);
    ASSERT_EQ(mesh->m_BoneWeights.size(), 5u);
    EXPECT_EQ(mesh->m_BoneWeights[1].weights[1], 0.5f);
    EXPECT_EQ(mesh->m_BoneWeights[4].indices[0], 7);
    ASSERT_EQ(mesh->m_BoneRefs.size(), 2u);
    EXPECT_EQ(mesh->m_BoneRefs[1].name, "Unit_test_01_Bip01_Spine");
    // Position, normal and coordinates stay in place after the weights left.
    const float* v2 = reinterpret_cast<const float*>(mesh->m_VertexData->data() + 2 * 32);
    EXPECT_EQ(std::vector<float>(v2, v2 + 8), (std::vector<float>{0, 0, 2, 0, -1, 0, 0, 2}));

    // Switching on builds a 16-byte-per-vertex stream of three float weights and four byte
    // indices, and turns the cull test off.
    mesh->SetEnableHardwareSkinning(true);
    ASSERT_TRUE(mesh->m_BoneInfoBuffer);
    EXPECT_EQ(mesh->m_BoneInfoBuffer->GetName(), "BoneInfo");
    EXPECT_FALSE(mesh->m_bCullTest);
    // Vertex 4's record: weight 1 on index 7, and its three 255 slots come out as index 0 with
    // weight 0.
    const uint8_t* record = mesh->m_BoneInfoBuffer->Lock(false) + 4 * 16;
    float weights[3];
    std::memcpy(weights, record, 12);
    EXPECT_EQ(std::vector<float>(weights, weights + 3), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(record + 12, record + 16), (std::vector<uint8_t>{7, 0, 0, 0}));
}

TEST_F(SkinningFixture, ScriptsSwitchSkinningOnTheGraphicsCardAsTheEngineDoes)
{
    // Both script names make the bone stream and leave culling to the people's fade; switching
    // off again keeps both.
    for (const char* call : {"scene:GetGeomObject('Unit_test_01_Body'):SetEnableHardwareSkinning(%s)",
                             "scene:GetGeomObject('Unit_test_01_Body'):GetMesh(0):SetEnableHardwareSkinning(%s)"}) {
        SCOPED_TRACE(call);
        // A fresh scene for each spelling, so each starts from an unskinned mesh with the cull
        // test on.
        scene = std::make_unique<Scene>(holder.device);
        LoadPerson(Strip());
        Mesh* mesh = body->GetMesh(0);
        ASSERT_TRUE(mesh->m_bCullTest);
        lua_State* L = luaL_newstate();
        RegisterLuabindClasses(L);
        LuaBind::Push(L, scene.get());
        lua_setglobal(L, "scene");
        // 160 bytes hold the longer call with "false" put in.
        char on[160], off[160];
        std::snprintf(on, sizeof on, call, "true");
        std::snprintf(off, sizeof off, call, "false");

        EXPECT_EQ(RunLua(L, on), "");
        EXPECT_TRUE(mesh->m_bHardwareSkinning);
        ASSERT_TRUE(mesh->m_BoneInfoBuffer);
        // Five vertices at 16 bytes each.
        EXPECT_EQ(mesh->m_BoneInfoBuffer->GetSize(), 5u * 16u);
        // Switching on does not resolve the bones; that is left for later.
        EXPECT_FALSE(mesh->m_bBonesResolved);
        EXPECT_FALSE(mesh->m_bCullTest);
        const auto* stream = mesh->m_BoneInfoBuffer.get();
        EXPECT_EQ(RunLua(L, on), "");
        EXPECT_EQ(mesh->m_BoneInfoBuffer.get(), stream) << "made once";

        EXPECT_EQ(RunLua(L, off), "");
        EXPECT_FALSE(mesh->m_bHardwareSkinning);
        EXPECT_FALSE(mesh->m_bCullTest);
        lua_close(L);
    }
}

TEST_F(SkinningFixture, BonesResolveIntoSlotsSizedByTheHighestIndex)
{
    // Refs name index 0 and a missing object at 3; a vertex names 7: eight slots, the empty ones at
    // rest, the missing bone logged once however often bones are resolved.
    LoadPerson(Strip(ScenePack::kFvfSkinnedNormalTex1, {{"Unit_test_01_Bip01", 0}, {"Nobody", 3}}));
    // The ref list names indices 0 and 3 and vertex 4 names 7, so the highest index is 7.
    Mesh* mesh = body->GetMesh(0);
    const size_t start = g_Log.Position();
    mesh->ResolveBones();
    // An empty suffix changes no name; the second resolve must not log the missing bone again.
    mesh->AppendBoneNameSuffix("");
    mesh->ResolveBones();
    // Highest index 7 plus one gives eight slots.
    ASSERT_EQ(mesh->m_BoneObjects.size(), 8u);
    EXPECT_EQ(mesh->m_BoneObjects[0], scene->GetObject("Unit_test_01_Bip01", Object::kAny));
    for (size_t slot : {1u, 3u, 7u}) {
        EXPECT_EQ(mesh->m_BoneObjects[slot], nullptr) << slot;
        // Slots with no ref (1, 7) and the missing bone's slot (3) hold the body's rest matrix and
        // no object.
        EXPECT_EQ(mesh->m_BoneOffsets[slot], ComputeRestMatrix(body)) << slot;
    }
    const std::string log = LogSince(start);
    EXPECT_NE(log.find("can't find bone objects Nobody"), std::string::npos) << log;
    // Found, and first and last hits equal, means "Nobody" appears exactly once.
    EXPECT_EQ(log.find("Nobody"), log.rfind("Nobody")) << log;

    // Cloned people: the refs take the clone's suffix and are looked up again.
    mesh->AppendBoneNameSuffix("_02");
    EXPECT_EQ(mesh->m_BoneRefs[0].name, "Unit_test_01_Bip01_02");
    EXPECT_FALSE(mesh->m_bBonesResolved);
}

TEST_F(SkinningFixture, ModifierFollowsTheBonesOnlyWhenTimePasses)
{
    LoadPerson(Strip());
    SkeletalAnimationModifierSSE modifier(scene.get());
    // The clock moves before the first Apply, so the modifier does compute once at rest.
    Advance();
    modifier.Apply(body);
    EXPECT_EQ(modifier.GetBoneCount(), 2);
    // The bone object is hidden while it drives the skin.
    EXPECT_FALSE(dynamic_cast<GeomObject*>(spine)->IsVisible());
    EXPECT_NEAR(Skinned(2).z, 2.0f, 1e-6f);

    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 1, 0, 0);
    // The spine moves one unit along x in world space.
    spine->m_WorldMatrix = spine->m_WorldMatrix * shift;
    // The paused clock: nothing moves.
    modifier.Apply(body);
    EXPECT_NEAR(Skinned(2).x, 0.0f, 1e-6f);

    Advance();
    modifier.Apply(body);
    // Traced: v0 on the hip stays (0, 0, 0); v1 half on the spine moves 0.5 to (0.5, 0, 1); v2 on
    // the spine moves 1 to (1, 0, 2); v3 with no bone and v4 on the empty slot 7 keep their own
    // positions (1, 0, 1) and (1, 0, 2).
    const D3DXVECTOR3 expected[5] = {{0, 0, 0}, {0.5f, 0, 1}, {1, 0, 2}, {1, 0, 1}, {1, 0, 2}};
    for (uint32_t v = 0; v < 5; ++v) {
        const D3DXVECTOR3 p = Skinned(v);
        EXPECT_NEAR(p.x, expected[v].x, 1e-5f) << v;
        EXPECT_NEAR(p.z, expected[v].z, 1e-5f) << v;
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The body's world matrix stays at identity; the bones' placement is carried in the skinned
    // positions.
    EXPECT_EQ(body->m_WorldMatrix, identity);
}

TEST_F(SkinningFixture, SetUpMessagesAndTheTwoSetFormat)
{
    // Two refs on one index: the first stays. A missing bone is logged; the rest is skinned.
    LoadPerson(Strip(kSkinnedTwoSets,
                     {{"Unit_test_01_Bip01", 0}, {"Unit_test_01_Bip01_Spine", 0}, {"Gone", 1}}));
    SkeletalAnimationModifierSSE modifier(scene.get());
    const size_t start = g_Log.Position();
    Advance();
    modifier.Apply(body);
    const std::string log = LogSince(start);
    EXPECT_NE(log.find("Error: bone Unit_test_01_Bip01_Spine with index 0 is already present!\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Error: can't find bone object Gone\n"), std::string::npos) << log;
    // With two refs on index 0 the first one listed keeps the slot.
    EXPECT_EQ(modifier.GetBoneObject(0), scene->GetObject("Unit_test_01_Bip01", Object::kAny));

    Mesh* mesh = body->GetMesh(0);
    EXPECT_EQ(mesh->m_FVF, 786u);
    EXPECT_EQ(mesh->m_Stride, 48u);
    // The skinned buffer's name is built from the object name, the mesh number and "_skeletal".
    EXPECT_EQ(mesh->m_VertexBuffer->GetName(), "Unit_test_01_Bodymesh00_skeletal");
    // Sets 0 and 1 of vertex 1 after the blend.
    const float* v1 = reinterpret_cast<const float*>(mesh->m_VertexBuffer->Lock(false) + 48);
    EXPECT_EQ(std::vector<float>(v1 + 6, v1 + 10), (std::vector<float>{0, 1, 1, 0}));
}

TEST_F(SkinningFixture, ObjectWithoutMeshesDisablesItsModifier)
{
    LoadPerson(Strip());
    auto* root = dynamic_cast<GeomObject*>(scene->GetObject("Unit_test_01", Object::kAny));
    ASSERT_TRUE(root);
    SkeletalAnimationModifierSSE modifier(scene.get());
    const size_t start = g_Log.Position();
    // The root object has no meshes, so the modifier logs that and disables itself.
    modifier.Apply(root);
    EXPECT_FALSE(modifier.IsEnabled());
    EXPECT_NE(LogSince(start).find("has no meshes to skin"), std::string::npos);
}

TEST(SkinBlend, SseEqualsScalar)
{
    // A fixed seed makes every run use the same data.
    std::mt19937 random(20);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr uint32_t kCount = 257;
    // Both input strides are blended into the same 48-byte output; set 1 is only filled at stride
    // 80.
    for (uint32_t stride : {64u, 80u}) {
        AlignedBytes records = AllocateAligned(kCount * stride);
        // The palette is aligned for SSE loads; each matrix is a random rotation followed by a
        // random translation.
        AlignedBytes palette = AllocateAligned(kSkinPaletteSize * sizeof(D3DXMATRIX));
        auto* matrices = reinterpret_cast<D3DXMATRIX*>(palette.get());
        for (size_t b = 0; b < kSkinPaletteSize; ++b) {
            D3DXMATRIX rotation, translation;
            D3DXMatrixRotationYawPitchRoll(&rotation, unit(random) * 3, unit(random) * 3, unit(random) * 3);
            D3DXMatrixTranslation(&translation, unit(random) * 10, unit(random) * 10, unit(random) * 10);
            matrices[b] = rotation * translation;
        }
        std::vector<SkinTangent> tangents(kCount), outSse(kCount), outScalar(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            auto& v = *reinterpret_cast<SkinVertexTwoSets*>(records.get() + size_t(i) * stride);
            for (int c = 0; c < 3; ++c) {
                v.position[c] = unit(random) * 5;
                v.normal[c] = unit(random);
                tangents[i].tangent[c] = unit(random);
                tangents[i].binormal[c] = unit(random);
            }
            // w of 1 lets the translation part of each bone matrix apply.
            v.position[3] = 1.0f;
            // Each raw weight lies in [0, 1/3], so the three sum to at most 1.
            const float raw[3] = {std::fabs(unit(random)) / 3, std::fabs(unit(random)) / 3, std::fabs(unit(random)) / 3};
            uint8_t indices[4];
            for (int k = 0; k < 4; ++k)
                indices[k] = uint8_t(random() % 256);
            SetSkinInfluences(v, raw, indices);
            v.influenceCount = i % 5;  // 0 to 4: slot 0 counts even with none
            v.uv0[0] = unit(random);
            if (stride == 80)
                v.uv1[1] = unit(random);
        }
        std::vector<uint8_t> sse(kCount * 48), scalar(kCount * 48);
        // The same job is run twice, re-pointed only at the outputs, so both blends read identical
        // input.
        SkinJob job{records.get(), stride, kCount, matrices, sse.data(), 48, tangents.data(), outSse.data()};
        SkinVerticesSSE(job);
        job.destination = scalar.data();
        job.destinationTangents = outScalar.data();
        SkinVerticesScalar(job);
        const auto* a = reinterpret_cast<const float*>(sse.data());
        const auto* b = reinterpret_cast<const float*>(scalar.data());
        for (size_t f = 0; f < sse.size() / 4; ++f)
            ASSERT_NEAR(a[f], b[f], 1e-5f * std::max(1.0f, std::fabs(b[f]))) << stride << " float " << f;
        for (uint32_t i = 0; i < kCount; ++i)
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(outSse[i].tangent[c], outScalar[i].tangent[c], 1e-5f) << i;
                ASSERT_NEAR(outSse[i].binormal[c], outScalar[i].binormal[c], 1e-5f) << i;
            }
    }
}

TEST(SkinBlend, InfluencesAreNormalisedAndNeverAllZero)
{
    struct Case {
        float weights[3];
        uint8_t indices[4];
        uint32_t count;
        float expected[4];
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0}, {0, 1, 255, 255}, 2, {0.5f, 0.5f, 0, 0}},
        {{1, 0, 0}, {7, 255, 255, 255}, 1, {1, 0, 0, 0}},
        {{0.2f, 0.2f, 0.2f}, {1, 2, 3, 4}, 4, {0.2f, 0.2f, 0.2f, 0.4f}},
        // No bone: the first slot (the identity at 255) takes it all.
        {{0, 0, 0}, {255, 255, 255, 255}, 1, {1, 0, 0, 0}},
        {{0, 0.5f, 0}, {3, 255, 255, 255}, 1, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Zero-initialised, so nothing in the vertex comes from earlier cases.
        SkinVertex v{};
        SetSkinInfluences(v, c.weights, c.indices);
        EXPECT_EQ(v.influenceCount, c.count) << c.weights[0] << " " << int(c.indices[0]);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(v.weights[k], c.expected[k], 1e-6f) << k;
    }
}

}  // namespace
