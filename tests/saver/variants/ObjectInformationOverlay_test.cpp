// Picking cycles through the objects under the cursor and the selection's description: lines taken
// as data, map letters and vertex formats.

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Utils/DebugInfo.h"
#include "VariantTestSupport.h"
#include "saver/variants/ObjectInformationOverlay.h"

#include <map>
#include <memory>

namespace {

using namespace variant_test;

// An entry of the registry whose hit test answers as told, standing for an object.
class FakeEntry : public CObjectInformation {
public:
    // The distance is what HitTest reports for this entry, whatever point is asked.
    FakeEntry(GeomObject* object, float distance) : object(object), distance(distance) {}
    std::string GetName() const override { return object->GetName(); }
    unsigned GetVertexCount() const override { return 0; }
    unsigned GetFaceCount() const override { return 0; }
    D3DXVECTOR3 GetPosition() const override { return {0, 0, 0}; }
    // Reports a hit only at (10, 20), the spot Click uses by default, and only while hit is set.
    // Tests move the click or clear hit to make an entry miss.
    bool HitTest(float x, float y, float& d) override
    {
        d = distance;
        return hit && x == 10.0f && y == 20.0f;
    }
    bool IsVisible() const override { return true; }

    GeomObject* object;
    float distance;
    bool hit = true;
};

// The three entries report distances 5, 2 and 9, so from nearest to farthest the order is Near,
// Far, Farthest.
class ObjectInformationOverlayTest : public DeviceTest {
protected:
    ObjectInformationOverlayTest()
        : overlay([](CObjectInformation* entry) {
              auto* fake = dynamic_cast<FakeEntry*>(entry);
              return fake ? fake->object : nullptr;
          })
    {
        for (const char* name : {"Far", "Near", "Farthest"})
            objects.push_back(std::make_unique<GeomObject>(name));
        entries.push_back(std::make_unique<FakeEntry>(objects[0].get(), 5.0f));
        entries.push_back(std::make_unique<FakeEntry>(objects[1].get(), 2.0f));
        entries.push_back(std::make_unique<FakeEntry>(objects[2].get(), 9.0f));
    }
    void Click(int32_t x = 10, int32_t y = 20) { overlay.Pick({ObjectInformationOverlay::kSelect, x, y}); }
    // Gives "-" when nothing is selected, so the expected lists can show an empty selection.
    std::string Selected() const { return overlay.GetSelectedObject() ? overlay.GetSelectedObject()->GetName() : "-"; }

    std::vector<std::unique_ptr<GeomObject>> objects;
    std::vector<std::unique_ptr<FakeEntry>> entries;
    ObjectInformationOverlay overlay;
};

TEST_F(ObjectInformationOverlayTest, ClicksCycleNearestFirstAndMarkTheSelection)
{
    std::vector<std::string> picked;
    for (int i = 0; i < 4; ++i) {
        Click();
        picked.push_back(Selected());
    }
    // Distances 2, 5 and 9 set the order, and the fourth click wraps back to the nearest.
    EXPECT_EQ(picked, (std::vector<std::string>{"Near", "Far", "Farthest", "Near"}));
    EXPECT_EQ(objects[1]->m_DebugFlags, 0x3fu);
    EXPECT_EQ(objects[2]->m_DebugFlags, 0u) << "the previous selection is unmarked";

    Click(11, 20);
    EXPECT_EQ(Selected(), "Near") << "nothing hit at another spot: the selection stays";
    // The click at 11 changed the spot, so the first click back at (10, 20) starts again at Near
    // and the second moves on to Far.
    Click();
    Click();
    EXPECT_EQ(Selected(), "Far");
    // A new spot restarts at the nearest.
    entries[1]->hit = entries[0]->hit = false;
    Click();
    EXPECT_EQ(Selected(), "Farthest");
    // The only hit, clicked again: deselected.
    Click();
    EXPECT_EQ(Selected(), "-");
    EXPECT_EQ(objects[2]->m_DebugFlags, 0u);

    // Visibility toggles on the selection and its geometry children.
    Click();
    GeomObject child("Child");
    objects[2]->m_Children.push_back(&child);
    // The toggle acts on the selection rather than on the coordinates, and it also reaches the
    // child added just above.
    overlay.Pick({ObjectInformationOverlay::kToggleVisibility, 0, 0});
    EXPECT_FALSE(objects[2]->m_bVisible);
    EXPECT_FALSE(child.m_bVisible);
    overlay.Pick({ObjectInformationOverlay::kToggleVisibility, 0, 0});
    EXPECT_TRUE(child.m_bVisible);
    // The child lives on this test's stack while the objects live in the fixture, so its pointer
    // is removed before the child is destroyed.
    objects[2]->m_Children.clear();
}

TEST_F(ObjectInformationOverlayTest, SelectionTextTakesNamesAsData)
{
    EffectManager::GetInstance(Storage::CMainStorage::Get());
    // The object name, the material name and the metadata all carry printf conversions, and each
    // must come out literally in the lines.
    GeomObject odd("100%s%n");
    AddMesh(odd, MeshMessage({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}));
    AddMesh(odd, MeshMessage({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}));
    Material base;
    Material stone(base, "Stone %n");
    // The diffuse, bump and light slots being present give the maps text DBL in mesh 1's line.
    for (int slot : {MaterialEffect::kDiffuse, MaterialEffect::kBump, MaterialEffect::kLight})
        stone.GetEffectState().GetSlot(slot).present = true;
    stone.SetMetadata(nlohmann::json{{"kind", "wall%s"}});
    // Mesh 0 without a material (a mesh made without a scene has one of its own), mesh 1 with Stone.
    Material* own = odd.GetMesh(0)->m_pMaterial;
    odd.GetMesh(0)->m_pMaterial = nullptr;
    odd.GetMesh(1)->m_pMaterial = &stone;
    overlay.SetSelectedObject(&odd);
    CDebugInfo::Instance()->Clear();
    overlay.BuildSelectionText();
    const std::vector<std::string>& lines = CDebugInfo::Instance()->GetFormattedLines();
    // Mesh 0, which has no material, shows only its counts and vertex format. Mesh 1 adds the
    // material's name, maps, effect, properties and metadata.
    const std::vector<std::string> expected = {
        "Object: 100%s%n",
        "Position: 0.000000, 0.000000, 0.000000",
        "Animation time: 0.000000",
        "Visible: true",
        "Mesh 0: [faces: 1   vertices: 3",
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "]",
        "Mesh 1: [faces: 1   vertices: 3   material: Stone %n   maps: DBL",
        "   effect: ",
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "   material props: (D 1.00 1.00 1.00 1.00, A 1.00 1.00 1.00 1.00, S 0.00 0.00 0.00 0.00)",
        "   metadata: {\"kind\":\"wall%s\"}]",
    };
    EXPECT_EQ(lines, expected);
    odd.GetMesh(0)->m_pMaterial = own;
    odd.GetMesh(1)->m_pMaterial = nullptr;
    overlay.SetSelectedObject(nullptr);
    CDebugInfo::Instance()->Clear();
    EXPECT_FALSE(CDebugInfo::Instance()->HasFormattedLines());
    // Destroys the effect manager created at the start of this test.
    EffectManager::DestroyInstance();
}

TEST_F(ObjectInformationOverlayTest, VertexFormats)
{
    struct Case {
        uint32_t fvf;
        const char* text;
    };
    // Texture sets default to two components. TEXCOORDSIZE3(1) gives set 1 three components and
    // TEXCOORDSIZE1(0) gives set 0 one.
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, "S: POSITION NORMAL TEXCOORD0(2) "},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1),
         "S: POSITION_RHW COLOR0 COLOR1 TEXCOORD0(2) TEXCOORD1(3) "},
        {D3DFVF_XYZB2 | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), "S: POSITION_B2 TEXCOORD0(1) "},
    };
    for (const Case& c : cases) {
        GeomObject object("Shape");
        AddMesh(object, MeshMessage({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, c.fvf));
        EXPECT_EQ(DescribeVertexFormat(*object.GetMesh(0)), c.text);
        // Hardware skinning appends a second stream to the description: a three-component texture
        // set and blend indices.
        object.GetMesh(0)->m_bHardwareSkinning = true;
        EXPECT_EQ(DescribeVertexFormat(*object.GetMesh(0)), std::string(c.text) + " S: TEXCOORD0(3) BLENDINDICES ");
    }
}

}  // namespace
