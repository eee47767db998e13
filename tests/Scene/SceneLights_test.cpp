// Lights in the scene: registration, excluded objects and range culling around each draw, tuning,
// and a removed light that can be deleted.

#include "Graphics/Material.h"
#include "Scene/Light.h"
#include "Utils/TuningControl.h"
#include "SceneTestSupport.h"

#include <filesystem>
#include <map>

namespace {

using namespace SceneTest;

class SceneLightsTest : public SceneFixture {
protected:
    SceneLightsTest()
    {
        // The effect is copied into the scratch directory so a material can later switch to it by
        // its template name "OmniTest".
        std::filesystem::copy_file(std::string(VELLMOOR_TEST_DATA_DIR) + "/materials/OmniTest.xml", dir / "OmniTest.xml");
        PackBuilder pack;
        pack.AddTextureImage("white.dds", MakeDdsArgb(2, 2, SolidPixels(2, 2, 0xFFFFFFFF)));
        pack.AddMaterial({.name = "Lit", .maps = {{.type = "Diffuse", .textures = {"white.dds"}}}});
        pack.AddGeomObject(Box(At("Near", 2, 0, 0), "Lit"));
        pack.AddGeomObject(Box(At("Far", 50, 0, 0), "Lit"));
        pack.AddGeomObject(Box(At("Shy", 1, 1, 0), "Lit"));
        pack.AddLight({.object = At("Lamp 1", 0, 0, 0), .range = 5, .excluded = {"Shy"}});
        CameraDesc camera = CameraAt("Eye", 0, 0, 100);
        // The near plane 1 and far plane 500 keep all three boxes, below a camera 100 above them,
        // inside the view.
        camera.projection = PerspectiveFovLH(1.5f, 1.0f, 1.0f, 500.0f);
        pack.AddCamera(camera);
        Load("lit.sss", pack);
    }

    // For each drawn object: whether device light 0 was on during its draws.
    std::map<std::string, bool> LightDuringDraws()
    {
        // The recorded calls are walked in order, and the last LightEnable(0, …) call seen gives
        // the light's state at each later draw.
        std::map<std::string, bool> result;
        bool on = false;
        size_t draw = 0;
        for (const std::string& call : holder.device->Calls()) {
            // rfind with position 0 is a prefix test.
            if (call.rfind("LightEnable(0, ", 0) == 0)
                on = call == "LightEnable(0, 1)";
            if (call.rfind("DrawIndexedPrimitive(", 0) != 0)
                continue;
            // Each DrawIndexedPrimitive call is paired, in order, with the next draw record.
            const auto& record = holder.device->Draws()[draw++];
            // A draw is matched to an object by the vertex buffer offset of its first mesh;
            // objects never drawn stay out of the map, and reading them with [] gives false.
            for (const auto& [name, object] : scene->m_Objects)
                if (object->GetType() == Object::kGeomObject &&
                    record.StreamOffsets[0] == static_cast<GeomObject*>(object)->GetMesh(0)->m_VertexBuffer->GetOffset())
                    result[name] = on;
        }
        return result;
    }
};

TEST_F(SceneLightsTest, ExcludedAndOutOfRangeObjectsDrawWithTheLightOff)
{
    ASSERT_EQ(scene->m_Lights.size(), 1u);
    Light* lamp = static_cast<Light*>(scene->GetObject("Lamp 1", Object::kLight));
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->enabled);
    // The excluded name in the pack has been resolved to the light pointer at load.
    EXPECT_EQ(scene->GetGeomObject("Shy")->m_ExcludedLights, std::vector<Light*>{lamp});

    // Without an OmniPass material only the exclusion counts.
    holder.device->ClearCalls();
    Frame();
    auto lit = LightDuringDraws();
    EXPECT_TRUE(lit["Near"]);
    EXPECT_TRUE(lit["Far"]);
    EXPECT_FALSE(lit["Shy"]);

    // With OmniPass materials the range counts too: Far is 50 away from a light of range 5.
    scene->GetMaterial("Lit")->SetEffectNameTemplate("OmniTest");
    ASSERT_NE(scene->GetMaterial("Lit")->GetTechnique(), nullptr);
    ASSERT_EQ(scene->GetMaterial("Lit")->GetTechnique()->GetName(), "OmniPass");
    holder.device->ClearCalls();
    holder.device->ClearDraws();
    Frame();
    lit = LightDuringDraws();
    EXPECT_TRUE(lit["Near"]);
    // Far is 50 away from a light of range 5, so the light is off for its draw.
    EXPECT_FALSE(lit["Far"]);
    EXPECT_FALSE(lit["Shy"]);
    // On again after each draw.
    EXPECT_TRUE(CGraphicsDevice::Instance()->GetLightRecord(0).enabled);
}

TEST_F(SceneLightsTest, TuningReachesTheLightAndARemovedLightCanBeDeleted)
{
    TuningControl tuning;
    // The object name "Lamp 1" appears in the parameter names as "Lamp_1", under the "Scene."
    // prefix.
    scene->RegisterLightTuning("Scene.", &tuning);
    Light* lamp = static_cast<Light*>(scene->GetObject("Lamp 1", Object::kLight));
    EXPECT_EQ(tuning.Get("Scene.Lamp_1.Range", 0), 5.0f);
    // A value of 0.5 on Enable reads as off once the links run.
    tuning.Get("Scene.Lamp_1.Enable", 1) = 0.5f;
    tuning.Get("Scene.Lamp_1.Color.g", 1) = 0.25f;
    tuning.CallAllParameterLinks();
    EXPECT_FALSE(lamp->enabled);
    // The Color.g parameter lands in the light's specular green.
    EXPECT_EQ(lamp->d3dLight.Specular.g, 0.25f);

    // The light leaves the scene's lists before it is detached from its parent and deleted.
    scene->RemoveObject(lamp);
    lamp->GetParent()->RemoveChild(lamp);
    delete lamp;
    EXPECT_TRUE(scene->m_Lights.empty());
    EXPECT_TRUE(scene->GetGeomObject("Shy")->m_ExcludedLights.empty());
    tuning.CallAllParameterLinks();  // no link writes into the deleted light
    Frame();
}

}  // namespace
