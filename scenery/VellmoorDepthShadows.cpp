// Set-up of the city's depth shadows: two instances over the shadow camera "Camera_shadow". The
// landscape instance takes the moving casters' shadows onto the ground and buildings; the units
// instance takes everything's shadows (its own static casters and the landscape's depth) onto the
// moving things. Casters and receivers come from four lists shipped with the city.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Foundation/StringsFile.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Scene/RenderQueue.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>

namespace {

// Calls f with every object a line names and the line's options; a list that cannot be read is
// logged by the reader and names nothing.
void ForEachListedObject(Scene& scene, const char* list,
                         const std::function<void(GeomObject*, const std::string& options)>& f)
{
    // Each line may expand to several patterns, and each pattern calls f once per matching object,
    // so an object named twice reaches f twice.
    std::vector<std::string> lines;
    ReadStringsFile(list, lines);
    for (const std::string& text : lines)
        for (const ShadowListLine& line : ParseShadowList(text))
            scene.MatchGeomObjects(line.pattern, [&](GeomObject* object) { f(object, line.options); });
}

// Options are found as substrings of the line's options text, not parsed into words.
bool HasOption(const std::string& options, const char* option) { return options.find(option) != std::string::npos; }

}  // namespace

void Vellmoor::InitDepthShadows()
{
    Scene& scene = *m_pMainScene;
    auto* camera = static_cast<Camera*>(scene.GetObject("Camera_shadow", Object::kCamera));
    // Without the shadow camera no instances are created, and each other method here checks for
    // the missing instances before it touches them.
    if (!camera) {
        LogPrintf(g_Log, "  depth shadows: the scene has no camera \"Camera_shadow\", so none are drawn\n");
        m_bDepthShadows = false;
        return;
    }
    m_pShadowCamera = camera;
    m_pUnitsDepthShadows = std::make_unique<ProjectionDepthShadows>();
    m_pLandscapeDepthShadows = std::make_unique<ProjectionDepthShadows>();
    ProjectionDepthShadows& units = *m_pUnitsDepthShadows;
    ProjectionDepthShadows& landscape = *m_pLandscapeDepthShadows;

    D3DCAPS9 caps{};
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    // The device's largest texture width goes to ChooseDepthShadowSize; 0 is passed when there is
    // no device or the caps query fails.
    const uint32_t largest = device && SUCCEEDED(device->GetDeviceCaps(&caps)) ? caps.MaxTextureWidth : 0;
    const DepthShadowSize size = ChooseDepthShadowSize(
        m_TuningControl.Get("DepthShadows.DepthTexture.Width", static_cast<float>(ProjectionDepthShadows::kDefaultWidth)),
        m_TuningControl.Get("DepthShadows.DepthTexture.Height", static_cast<float>(ProjectionDepthShadows::kDefaultHeight)),
        m_bHighQualityTextures != 0, largest);
    // Both instances use the same depth texture size.
    units.LoadDepthMaterials(device, size.width, size.height);
    landscape.LoadDepthMaterials(device, size.width, size.height);

    // The tuning defaults are the camera's own ortho size. The link below applies width and height
    // together and then points both instances at the camera again.
    m_TuningControl.Get("DepthShadows.ProjCamera.OrthoWidth", camera->m_OrthoWidth);
    m_TuningControl.Get("DepthShadows.ProjCamera.OrthoHeight", camera->m_OrthoHeight);
    m_DepthShadowLinks.emplace_back(m_TuningControl.AddParameterLink2(
        "DepthShadows.ProjCamera.OrthoWidth", "DepthShadows.ProjCamera.OrthoHeight", [this](float width, float height) {
            SetShadowOrthoSize(*m_pShadowCamera, width, height);
            for (ProjectionDepthShadows* instance : {m_pUnitsDepthShadows.get(), m_pLandscapeDepthShadows.get()})
                instance->SetShadowCamera(m_pShadowCamera);
        }));

    // Casters marked static go to the units' static list and all others to its dynamic list.
    ForEachListedObject(scene, "Shadows_ToUnits_Casters.txt", [&](GeomObject* object, const std::string& options) {
        AddObjectPartsToList(HasOption(options, "static") ? units.m_StaticCasters : units.m_DynamicCasters, *object);
    });
    ForEachListedObject(scene, "Shadows_FromUnits_Receivers.txt", [&](GeomObject* object, const std::string& options) {
        if (HasOption(options, "clone_material"))
            landscape.CloneObjectMaterials(object, &scene);
        // For each override option present, the object's materials are cloned before the entries
        // are added, so the entries key on the materials the object holds after cloning.
        for (const auto& [option, overrides] : {std::pair{"custom_threshold", &landscape.m_CustomThresholds},
                                               std::pair{"custom_depthbias", &landscape.m_CustomDepthBiases}}) {
            if (!HasOption(options, option))
                continue;
            landscape.CloneObjectMaterials(object, &scene);
            for (uint32_t i = 0; i < object->GetNumMeshes(); ++i)
                if (Material* material = object->GetMesh(i)->GetMaterial())
                    overrides->emplace(material, 0.0f);  // an existing entry keeps its value
        }
        // Every listed object becomes a landscape receiver, with options or without.
        landscape.SetupReceiver(object);
    });
    ForEachListedObject(scene, "Shadows_ToUnits_Receivers.txt",
                        [&](GeomObject* object, const std::string&) { units.SetupReceiver(object); });
    // The landscape's casters take no options and are always dynamic.
    ForEachListedObject(scene, "Shadows_FromUnits_Casters.txt", [&](GeomObject* object, const std::string&) {
        AddObjectPartsToList(landscape.m_DynamicCasters, *object);
    });

    // Units and landscape tune under separate prefixes, and each shadow box shares the prefix of
    // its instance.
    units.RegisterTuning(m_TuningControl, "DepthShadows.Units");
    landscape.RegisterTuning(m_TuningControl, "DepthShadows.Landscape");
    m_pUnitsShadowBox = std::make_unique<DepthShadowBox>();
    m_pUnitsShadowBox->RegisterTuning(m_TuningControl, "DepthShadows.Units");
    m_pLandscapeShadowBox = std::make_unique<DepthShadowBox>();
    m_pLandscapeShadowBox->RegisterTuning(m_TuningControl, "DepthShadows.Landscape");
    // The units' shadows hold the landscape's of the same frame: the landscape is drawn first.
    units.m_pMergeSource = &landscape;
}

void Vellmoor::AddUnitDepthShadowReceiver(GeomObject* object)
{
    if (m_pUnitsDepthShadows)
        m_pUnitsDepthShadows->SetupReceiver(object);
}

void Vellmoor::AddUnitDepthShadowCasters(GeomObject* object)
{
    if (!object)
        return;
    // The object goes into the dynamic casters of both instances, so its shadow falls on the
    // moving things and on the landscape. A missing instance is skipped.
    for (ProjectionDepthShadows* instance : {m_pUnitsDepthShadows.get(), m_pLandscapeDepthShadows.get()})
        if (instance)
            AddObjectPartsToList(instance->m_DynamicCasters, *object);
}

void Vellmoor::AddDepthShadowGroupReceiver(Material* material)
{
    if (m_pLandscapeDepthShadows)
        m_pLandscapeDepthShadows->SetupGroupReceiver(material);
}

void Vellmoor::AddVehicleDepthShadows(GeomObject* object, bool receives)
{
    // Unlike the other adders, this needs both instances and does nothing if either is missing.
    if (!object || !m_pUnitsDepthShadows || !m_pLandscapeDepthShadows)
        return;
    if (receives)
        m_pUnitsDepthShadows->SetupReceiver(object);
    // The caster lists may name the train, the boats and the helicopter too: a part drawn twice
    // into the same depth only costs time.
    for (ProjectionDepthShadows* instance : {m_pUnitsDepthShadows.get(), m_pLandscapeDepthShadows.get()})
        for (int32_t i = 0; i < object->GetPartCount(); ++i) {
            RenderQueueObjectPart* part = object->GetPart(static_cast<uint32_t>(i));
            std::vector<RenderQueueObjectPart*>& casters = instance->m_DynamicCasters;
            // Parts already listed are skipped, so a second call for the same object adds nothing.
            if (std::find(casters.begin(), casters.end(), part) == casters.end())
                casters.push_back(part);
        }
}

void Vellmoor::AddDepthShadowStaticCallback(ProjectionDepthShadows::StaticDepthCallback callback)
{
    if (m_pUnitsDepthShadows)
        m_pUnitsDepthShadows->m_StaticDepthCallbacks.push_back(std::move(callback));
}

void Vellmoor::ForgetDepthShadowCasters(const std::string& pattern)
{
    if (!m_pUnitsDepthShadows && !m_pLandscapeDepthShadows)
        return;
    const auto forget = [this](GeomObject& object) {
        for (ProjectionDepthShadows* instance : {m_pUnitsDepthShadows.get(), m_pLandscapeDepthShadows.get()})
            if (instance) {
                RemoveObjectPartsFromList(instance->m_StaticCasters, object);
                RemoveObjectPartsFromList(instance->m_DynamicCasters, object);
            }
    };
    // Each matching object and every GeomObject beneath it leave both caster lists of both
    // instances, while their receiver set-up stays.
    m_pMainScene->MatchGeomObjects(pattern, [&](GeomObject* object) {
        forget(*object);
        object->ForEachDescendant([&](Object* descendant) {
            if (descendant->GetType() == Object::kGeomObject)
                forget(*static_cast<GeomObject*>(descendant));
        });
    });
}

void Vellmoor::RenderDepthShadows()
{
    if (!m_pUnitsDepthShadows || !m_pLandscapeDepthShadows)
        return;
    m_TuningControl.Get("DepthShadows.EnableProjCameraOptimizations", 0.0f);
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    Camera* view = m_pMainScene->m_pActiveCamera;
    // The units instance merges the landscape's depth as its merge source, and this order is what
    // keeps that depth from the same frame.
    m_pLandscapeDepthShadows->RenderDepth(device, view);
    m_pUnitsDepthShadows->RenderDepth(device, view);
}

void Vellmoor::DeleteDepthShadows()
{
    // The links go first because their callback dereferences m_pShadowCamera and both instances,
    // which are released below.
    m_DepthShadowLinks.clear();
    m_pUnitsShadowBox.reset();
    m_pLandscapeShadowBox.reset();
    m_pUnitsDepthShadows.reset();
    m_pLandscapeDepthShadows.reset();
    m_pShadowCamera = nullptr;
}
