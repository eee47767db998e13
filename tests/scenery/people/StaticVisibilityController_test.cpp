// The fade controller of the people on a small scene: boxes seen from a camera looking straight
// down, a material whose technique reads "AlphaValue" and one whose technique does not.

#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/SceneTestSupport.h"
#include "scenery/people/StaticVisibilityController.h"
#include "support/PositionOnlyEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using namespace SceneTest;

// Draws the material colour with the opacity the controller writes.
const std::string kFadeEffect = testing_support::PositionOnlyEffect(
    {.name = "FadeTest", .technique = "Fade", .colour = "float4(1, 1, 1, AlphaValue.x)",
     .passLines = "  <PixelShaderConstant Type=\"Float4\" Value=\"Variable:AlphaValue\"/>\n"});

// Elapsed time is set by hand before each update, so a fade step equals FadeSpeed times this
// value; GetTime stays at zero.
class ManualTimer : public CTimer {
public:
    double GetTime() override { return 0.0; }
    float GetElapsedTime() override { return elapsed; }
    float elapsed = 0.0f;
};

class FadeFixture : public SceneFixture {
protected:
    // The effect file is written before the effect manager is recreated, so the fresh instance has
    // FadeTest on disk when Skin takes it as its template.
    FadeFixture()
    {
        std::ofstream(dir / "FadeTest.xml") << kFadeEffect;
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        PackBuilder pack;
        // A and B each get a hat one unit above as a child, which shows that hiding a person also
        // hides what hangs on it.
        for (const char* name : {"A", "B"}) {
            pack.AddGeomObject(Box(At(name, 0, 0, 0), "Skin"));
            pack.AddGeomObject(Box(At(std::string(name) + "_hat", 0, 0, 1, name), "Skin"));
        }
        pack.AddGeomObject(Box(At("Plain", 0, 0, 0), "Ground"));
        // Empty has no meshes and checks that AddObject skips an object without parts.
        pack.AddGeomObject(GeomObjectDesc{.object = At("Empty", 0, 0, 0)});
        pack.AddMaterial({.name = "Skin"});
        pack.AddMaterial({.name = "Ground"});
        pack.AddCamera(CameraAt("Camera01", 0, 0, 50));
        Load("people.sss", pack);
        // Only Skin gets the fade technique; Ground keeps a technique without AlphaValue for the
        // test of objects that cannot fade.
        scene->GetMaterial("Skin")->SetEffectNameTemplate("FadeTest");
        scene->Update();
        camera = static_cast<Camera*>(scene->GetObject("Camera01", Object::kCamera));
        camera->UpdateView();
    }
    GeomObject* Geom(const char* name) { return scene->GetGeomObject(name); }
    // Only the translation row of the world matrix is written, so the controller sees the new
    // place without a scene update, and the hat's own matrix is left alone.
    static void Place(GeomObject* object, float x, float y, float z)
    {
        object->m_WorldMatrix._41 = x;
        object->m_WorldMatrix._42 = y;
        object->m_WorldMatrix._43 = z;
    }
    static float AlphaOf(Material* material)
    {
        return material->GetTechnique()->GetVariable("AlphaValue")->GetVector()[0];
    }

    ManualTimer timer;
    // timer is declared before fades, so it already exists when its address is handed to the
    // controller.
    StaticVisibilityController fades{&timer};
    Camera* camera = nullptr;
};

// The boxes lie 50 below the camera. With the default UnitRadius of 5, a point stays visible up to
// 5 outside a side plane or the near plane. A point d outside a side plane leaning 22.5 degrees
// lies d / cos 22.5 (about 1.08 d) further out along x.
TEST_F(FadeFixture, VisibilityFollowsTheRenderDistanceAndTheWidenedFrustum)
{
    // The side planes lean 22.5 degrees out from the view axis; the edge of the view on the ground
    // (50 below the camera) lies at x = 50 tan 22.5.
    const float edge = 50.0f * std::tan(0.3926991f);
    const float slant = 1.0f / std::cos(0.3926991f);
    const struct {
        const char* what;
        D3DXVECTOR3 at;
        bool visible;
    } cases[] = {
        {"straight below, just inside the render distance", {0, 0, -49.9f}, true},
        {"exactly at the render distance", {0, 0, -50}, false},
        {"4.9 beyond a side plane", {edge + 4.9f * slant, 0, 0}, true},
        {"5.1 beyond a side plane", {edge + 5.1f * slant, 0, 0}, false},
        {"4.9 behind the near plane", {0, 0, 49.5f + 4.9f}, true},
        {"5.1 behind the near plane", {0, 0, 49.5f + 5.1f}, false},
    };
    GeomObject* a = Geom("A");
    fades.AddObject(a, false);
    for (const auto& c : cases) {
        Place(a, c.at.x, c.at.y, c.at.z);
        // Update is called with false, so the opacity jumps straight to 0 or 1 whatever it was
        // before, whether halfway, hidden or shown.
        for (float start : {0.5f, 0.0f, 1.0f}) {
            fades.GetObjects()[0]->m_fOpacity = start;
            fades.Update(camera, false);
            EXPECT_EQ(fades.GetObjects()[0]->m_fOpacity, c.visible ? 1.0f : 0.0f) << c.what << " from " << start;
            EXPECT_EQ(a->m_bVisible, c.visible) << c.what;
            EXPECT_EQ(Geom("A_hat")->m_bVisible, c.visible) << c.what << ": the child follows";
        }
    }
}

// With a FadeSpeed of 2 and 0.1 s per frame, each update moves the opacity by 0.2. So 0.01 becomes
// 0.21, ten more frames clamp it at 1, and one frame beyond the render distance brings it down to
// 0.8.
TEST_F(FadeFixture, FadingStepsTheOpacityIntoAlphaValueAndHidesAtOnePercent)
{
    GeomObject* a = Geom("A");
    Place(a, 0, 0, 0);
    fades.AddObject(a, false);
    Material* skin = scene->GetMaterial("Skin");
    EXPECT_EQ(AlphaOf(skin), 1.0f) << "an entry starts opaque";
    EXPECT_EQ(skin->GetTechnique()->GetVariable("AlphaValue")->GetKind(), EffectVariable::Vector);

    auto& entry = *fades.GetObjects()[0];
    timer.elapsed = 0.1f;
    entry.m_fOpacity = 0.01f;
    entry.ApplyAlpha();
    EXPECT_FALSE(a->m_bVisible) << "0.01 hides";
    fades.Update(camera, true);
    EXPECT_NEAR(entry.m_fOpacity, 0.21f, 1e-6f);
    EXPECT_TRUE(a->m_bVisible);
    EXPECT_NEAR(AlphaOf(skin), 0.21f, 1e-6f);
    for (int i = 0; i < 10; ++i)
        fades.Update(camera, true);
    EXPECT_EQ(entry.m_fOpacity, 1.0f) << "clamped";

    Place(a, 0, 0, -200);
    fades.Update(camera, true);
    EXPECT_NEAR(entry.m_fOpacity, 0.8f, 1e-6f);
    timer.elapsed = 0.0f;
    fades.Update(camera, true);
    EXPECT_EQ(entry.m_fOpacity, 0.0f) << "a frame without time applies the final state";
}

// The shared Skin is preset to 0.75, so any write through a copy would show. B lies beyond the
// render distance and fades from 1 by 2 × 0.25 down to 0.5, while A stays opaque.
TEST_F(FadeFixture, OwnCopiesAreNamedInSequenceAndFadeEachPersonAlone)
{
    Material* skin = scene->GetMaterial("Skin");
    skin->GetTechnique()->GetVariable("AlphaValue")->SetVector(0.75f, 0, 0, 0);
    fades.AddObject(Geom("A"), true);
    fades.AddObject(Geom("B"), true);
    Material* copyA = Geom("A")->GetMesh(0)->GetMaterial();
    Material* copyB = Geom("B")->GetMesh(0)->GetMaterial();
    ASSERT_NE(copyA, skin);
    const std::string prefix = "Skin_UVC";
    ASSERT_EQ(copyA->GetName().rfind(prefix, 0), 0u) << copyA->GetName();
    ASSERT_EQ(copyB->GetName().rfind(prefix, 0), 0u) << copyB->GetName();
    EXPECT_EQ(std::stoul(copyB->GetName().substr(prefix.size())),
              std::stoul(copyA->GetName().substr(prefix.size())) + 1);

    Place(Geom("A"), 0, 0, 0);
    Place(Geom("B"), 0, 0, -200);
    timer.elapsed = 0.25f;
    fades.Update(camera, true);
    EXPECT_EQ(AlphaOf(copyA), 1.0f);
    EXPECT_EQ(AlphaOf(copyB), 0.5f);
    EXPECT_EQ(AlphaOf(skin), 0.75f) << "the shared material is not faded through a copy";
}

// Ground's technique has no AlphaValue, so Plain can only be shown or hidden; the check on
// GetVariables shows the controller never adds the variable.
TEST_F(FadeFixture, WithoutAlphaValueOnlyShowingAndHidingFade)
{
    GeomObject* plain = Geom("Plain");
    fades.AddObject(plain, false);
    fades.AddObject(Geom("Empty"), false);
    ASSERT_EQ(fades.GetObjects().size(), 1u) << "an object without parts is ignored";
    Place(plain, 0, 0, -200);
    fades.Update(camera, false);
    EXPECT_FALSE(plain->m_bVisible);
    EXPECT_EQ(scene->GetMaterial("Ground")->GetTechnique()->GetVariables().count("AlphaValue"), 0u)
        << "a missing variable is never created";
}

// Enabled and RenderDistance exist before registration, so their values (80) are read in.
// UnitRadius and FadeSpeed are missing and are created with their defaults of 5 and 2. Setting
// Enabled through its link shows every object at full opacity, and later updates leave them alone.
TEST_F(FadeFixture, TuningLinksTheFourKeysAndEnablingShowsEveryObject)
{
    TuningControl tuning;
    tuning.Get("Units.StaticVisibilityController.Enabled", 1.0f);
    tuning.Get("Units.StaticVisibilityController.RenderDistance", 80.0f);
    fades.RegisterTuning(tuning, "Units.StaticVisibilityController");
    EXPECT_EQ(fades.m_fRenderDistance, 80.0f);
    EXPECT_EQ(tuning.Get("Units.StaticVisibilityController.UnitRadius", 0), 5.0f) << "created with the default";
    EXPECT_EQ(tuning.Get("Units.StaticVisibilityController.FadeSpeed", 0), 2.0f);

    GeomObject* a = Geom("A");
    fades.AddObject(a, false);
    Place(a, 0, 0, -200);
    fades.Update(camera, false);
    ASSERT_FALSE(a->m_bVisible);
    tuning.CallParameterLinks("Units.StaticVisibilityController.Enabled", 0.0f);
    EXPECT_TRUE(a->m_bVisible) << "a toggle shows every object at once";
    EXPECT_EQ(fades.GetObjects()[0]->m_fOpacity, 1.0f);
    fades.Update(camera, false);
    EXPECT_TRUE(a->m_bVisible) << "a disabled controller changes nothing";
}

}  // namespace
