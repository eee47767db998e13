// The city's waterfalls: the falling water and the foam at its foot are drawn by the scene itself,
// after the water, with effects that see through the fall. Two pictures of what lies behind the
// falls ("Underwater_high.txt" and every "Underwater_high..." object) are drawn before the scene
// each frame: its colours and its view distance, from the camera with a slightly widened
// projection so that the rippled look-ups stay inside them. The falls' materials read both; the
// foam under a fall reads the distance to soften its edges.
#include "scenery/Vellmoor.h"

#include <algorithm>

#include "scenery/FirstMeshMaterial.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectList.h"
#include "Scene/ObjectPattern.h"
#include "Scene/StandInMaterial.h"
#include "Utils/GraphicsDevice.h"

#include <cmath>
#include <limits>

namespace {

// The falls, each with its tuning prefix and foam; a row without a fall has foam on calm water.
struct WaterfallRow {
    const char* waterfall;  // null: none
    const char* prefix;
    const char* foam;
};
constexpr WaterfallRow kWaterfallRows[] = {
    {"Waterfall_01", "Waterfall.", "Waterfall_foam_01"},
    {nullptr, "Waterfall.Low.", "Water_low_foam_01"},
};

// Size of the waterfall's pictures when the tuning file has no usable one.
constexpr uint32_t kWaterfallTextureSize = 1024;
constexpr float kSmallestWaterfallTexture = 16;
constexpr float kLargestWaterfallTexture = 4096;

// The material of the object's first mesh; null, logged, for an object without one.
Material* WaterfallMaterialOf(GeomObject* object, const char* role)
{
    Material* material = FirstMeshMaterial(*object);
    if (!material)
        LogPrintf(g_Log, "  waterfall: %s object %s has no mesh with a material: left out\n", role,
                  object->GetName().c_str());
    return material;
}

void SetMapPresent(Material& material, int slot, bool present)
{
    MapSlot& map = material.GetEffectState().GetSlot(slot);
    if (map.present == present)
        return;
    map.present = present;
    material.MarkForRefresh();
}

// The box's world bounds against the six planes (inside is positive): outside when all its corners
// lie behind one plane.
bool BoxInFrustum(const D3DXPLANE* planes, const D3DXVECTOR3& low, const D3DXVECTOR3& high)
{
    for (int i = 0; i < 6; ++i) {
        const D3DXPLANE& p = planes[i];
        const float x = p.a >= 0 ? high.x : low.x;
        const float y = p.b >= 0 ? high.y : low.y;
        const float z = p.c >= 0 ? high.z : low.z;
        if (p.a * x + p.b * y + p.c * z + p.d <= 0)
            return false;
    }
    return true;
}

}  // namespace

void Vellmoor::InitWaterfall()
{
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    // The pictures' size: 1024 square suits a graphics card; a renderer on the processor takes the
    // tuning file's smaller one.
    auto size = [this](const char* key) {
        const float value = m_TuningControl.Get(key, static_cast<float>(kWaterfallTextureSize));
        if (std::isfinite(value) && value == std::floor(value) && value >= kSmallestWaterfallTexture &&
            value <= kLargestWaterfallTexture)
            return static_cast<uint32_t>(value);
        LogPrintf(g_Log, "  waterfall: \"%s\" %g is not a size from %g to %g: %u taken\n", key, value,
                  kSmallestWaterfallTexture, kLargestWaterfallTexture, kWaterfallTextureSize);
        return kWaterfallTextureSize;
    };
    const uint32_t width = size("Waterfall.Texture.Width");
    const uint32_t height = size("Waterfall.Texture.Height");
    auto refraction = std::make_unique<CRenderToTexture>();
    auto depth = std::make_unique<CRenderToTexture>();
    // The falls read the pictures in the frame that draws them.
    refraction->SetReadInFrameDrawn(true);
    depth->SetReadInFrameDrawn(true);
    if (FAILED(refraction->Create(device, true, width, height)) ||
        FAILED(depth->Create(device, true, width, height, D3DFMT_R16F))) {
        LogPrintf(g_Log, "  waterfall: its %ux%u pictures cannot be made: no waterfall\n", width, height);
        return;
    }
    m_pWaterfallRefraction = std::move(refraction);
    m_pWaterfallDepth = std::move(depth);
    IDirect3DTexture9* refractionTexture = m_pWaterfallRefraction->GetTexture();
    IDirect3DTexture9* depthTexture = m_pWaterfallDepth->GetTexture();
    m_pBoundWaterfallRefraction = refractionTexture;
    m_pBoundWaterfallDepth = depthTexture;

    for (const WaterfallRow& row : kWaterfallRows) {
        Material* waterfall = nullptr;
        if (row.waterfall) {
            GeomObject* object = m_pMainScene->GetGeomObject(row.waterfall);
            if (!object) {
                LogPrintf(g_Log, "FAILED to find %s object.\n", row.waterfall);
                continue;
            }
            waterfall = WaterfallMaterialOf(object, "waterfall");
            if (!waterfall)
                continue;
            for (int slot : {MaterialEffect::kProjection, MaterialEffect::kEnvironment, MaterialEffect::kEnvironmentAlpha,
                             MaterialEffect::kBump})
                SetMapPresent(*waterfall, slot, true);
            for (int slot : {MaterialEffect::kDiffuse, MaterialEffect::kLight})
                SetMapPresent(*waterfall, slot, false);
            MaterialEffect& state = waterfall->GetEffectState();
            waterfall->SetEffectNameTemplate("Waterfall.*");
            state.GetProjectionMap().ShowTexture(refractionTexture);
            state.GetSlot(MaterialEffect::kEnvironmentAlpha).map->ShowTexture(depthTexture);
            state.GetEnvironmentMap().SetCubeTexture(m_pEnvironmentWaterfall);
            state.GetEnvironmentMap().SetCubeComplete(m_pEnvironmentWaterfall != nullptr);
            state.GetSlot(MaterialEffect::kBump).map->ShowTexture(m_pBumpTexture);
            waterfall->RegisterTuning(m_TuningControl, row.prefix);
            m_WaterfallMaterials.push_back(waterfall);
        }

        Material* foam = nullptr;
        if (GeomObject* object = m_pMainScene->GetGeomObject(row.foam))
            foam = WaterfallMaterialOf(object, "foam");
        else
            LogPrintf(g_Log, "FAILED to find waterfall foam object: %s.\n", row.foam);
        if (foam) {
            if (waterfall) {
                SetMapPresent(*foam, MaterialEffect::kProjection, true);
                foam->SetEffectNameTemplate("WaterfallFoam");
                foam->GetEffectState().GetProjectionMap().ShowTexture(depthTexture);
            } else {
                foam->SetEffectNameTemplate("WaterfallFoamSimple");
            }
            foam->RegisterTuning(m_TuningControl, row.prefix);
            m_FoamMaterials.push_back(foam);
        }

        // Each draw of an object draws all its meshes: an object is listed once, with the foam
        // (drawn after the falls) when one of its meshes is foam, else with the falls. Listed once
        // per mesh or in both lists, a blended fall or foam would be drawn over itself.
        m_pMainScene->MatchGeomObjects(".*", [&](GeomObject* object) {
            bool fall = false, foamy = false;
            for (Mesh* mesh : object->m_Meshes) {
                Material* material = mesh ? mesh->GetMaterial() : nullptr;
                fall = fall || (material && material == waterfall);
                foamy = foamy || (material && material == foam);
            }
            auto listed = [object](const std::vector<GeomObject*>& list) {
                return std::find(list.begin(), list.end(), object) != list.end();
            };
            if (listed(m_WaterfallObjects) || listed(m_FoamObjects))
                return;  // with an earlier row's
            if (foamy)
                m_FoamObjects.push_back(object);
            else if (fall)
                m_WaterfallObjects.push_back(object);
        });
    }
    // Hidden from the start: the first frame's scene pass would draw them too.
    for (auto* list : {&m_WaterfallObjects, &m_FoamObjects})
        for (GeomObject* object : *list)
            object->SetVisible(false, true);

    m_pBehindWaterfallList = std::make_shared<CObjectList>(m_pMainScene);
    m_pBehindWaterfallList->m_Filter = [this](GeomObject* object) {
        m_ObjectsBehindWaterfall.push_back(object);
        return true;
    };
    m_pBehindWaterfallList->Load("Underwater_high.txt");
    m_pMainScene->MatchGeomObjects("Underwater_high.*", [this](GeomObject* object) {
        m_ObjectsBehindWaterfall.push_back(object);
        RemoveObjectPartsFromList(m_pMainScene->m_RenderQueue, *object);
    });

    m_pWaterfallDepthMaterial = std::make_shared<Material>();
    m_pWaterfallDepthMaterial->SetEffectNameTemplate("WaterfallDepth");

    m_TuningControl.Get("Waterfall.ProjectionScale.x", 0.9f);
    m_TuningControl.Get("Waterfall.ProjectionScale.y", 0.85f);
    m_WaterfallLinks.emplace_back(m_TuningControl.AddParameterLink2(
        "Waterfall.ProjectionScale.x", "Waterfall.ProjectionScale.y",
        [this](float x, float y) { m_WaterfallProjectionScale = D3DXVECTOR3(x, y, 1.0f); }));
    m_TuningControl.Get("Waterfall.ReflectDepthFadeFactor", 0.2f);
    if (Technique* technique = m_pWaterfallDepthMaterial->GetTechnique())
        for (auto& link : technique->RegisterMaterialTuning(*m_pWaterfallDepthMaterial, m_TuningControl, "Waterfall."))
            m_WaterfallLinks.push_back(std::move(link));
}

bool Vellmoor::IsAnyWaterfallInView()
{
    Camera* camera = m_pMainScene->m_pActiveCamera;
    if (!camera)
        return true;
    const D3DXPLANE* planes = camera->GetFrustum();
    for (auto* list : {&m_WaterfallObjects, &m_FoamObjects})
        for (GeomObject* object : *list)
            if (BoxInFrustum(planes, object->GetWorldBoundsMin(false), object->GetWorldBoundsMax(false)))
                return true;
    return false;
}

void Vellmoor::RenderWaterfallTextures()
{
    if (!m_pWaterfallRefraction)
        return;
    // An effect of the falls was loaded again: the tuned values go to it.
    if (m_bReloadWaterfall) {
        m_bReloadWaterfall = false;
        m_TuningControl.CallAllParameterLinks();
    }
    Camera* camera = m_pMainScene->m_pActiveCamera;
    // Nothing reads the pictures while no fall or foam is in view.
    if (camera && IsAnyWaterfallInView()) {
        IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, m_WaterfallProjectionScale.x, m_WaterfallProjectionScale.y, m_WaterfallProjectionScale.z);
        const D3DXMATRIX projection = camera->m_Projection;
        D3DXMatrixMultiply(&camera->m_Projection, &projection, &scale);
        camera->UpdateFrustum();
        if (SUCCEEDED(m_pWaterfallRefraction->BeginScene(true))) {
            for (GeomObject* object : m_ObjectsBehindWaterfall)
                RenderAllMeshes(object);
            m_pWaterfallRefraction->EndScene();
        }
        if (m_pWaterfallDepth && SUCCEEDED(m_pWaterfallDepth->BeginScene(true))) {
            Material* depth = m_pWaterfallDepthMaterial.get();
            for (GeomObject* object : m_ObjectsBehindWaterfall)
                for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
                    Mesh* mesh = object->GetMesh(i);
                    if (!mesh)
                        continue;
                    // The depth effect stands in for the mesh's material for this one draw.
                    const CStandInMaterial standIn(*object, i, depth);
                    object->RenderMesh(device, i, mesh);
                }
            m_pWaterfallDepth->EndScene();
        }
        camera->m_Projection = projection;
        camera->UpdateFrustum();
    }
    RebindWaterfallTextures();
}

void Vellmoor::RebindWaterfallTextures()
{
    // A target that lost its texture with the device makes a new one here.
    IDirect3DTexture9* refraction = m_pWaterfallRefraction->GetTexture();
    IDirect3DTexture9* depth = m_pWaterfallDepth->GetTexture();
    if (refraction == m_pBoundWaterfallRefraction && depth == m_pBoundWaterfallDepth)
        return;
    m_pBoundWaterfallRefraction = refraction;
    m_pBoundWaterfallDepth = depth;
    for (Material* material : m_WaterfallMaterials) {
        MaterialEffect& state = material->GetEffectState();
        state.GetProjectionMap().ShowTexture(refraction);
        state.GetSlot(MaterialEffect::kEnvironmentAlpha).map->ShowTexture(depth);
    }
    for (Material* material : m_FoamMaterials)
        material->GetEffectState().GetProjectionMap().ShowTexture(depth);
}

void Vellmoor::DrawWaterfalls()
{
    for (auto* list : {&m_WaterfallObjects, &m_FoamObjects})
        for (GeomObject* object : *list) {
            object->SetVisible(true, true);
            RenderAllMeshes(object);
            object->SetVisible(false, true);
        }
}

void Vellmoor::DeleteWaterfall()
{
    m_WaterfallLinks.clear();
    m_pWaterfallDepthMaterial.reset();
    m_pBehindWaterfallList.reset();
    m_ObjectsBehindWaterfall.clear();
    m_WaterfallObjects.clear();
    m_FoamObjects.clear();
    m_WaterfallMaterials.clear();
    m_FoamMaterials.clear();
    m_pWaterfallRefraction.reset();
    m_pWaterfallDepth.reset();
    m_pBoundWaterfallRefraction = nullptr;
    m_pBoundWaterfallDepth = nullptr;
}
