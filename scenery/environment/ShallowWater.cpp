/*
 * Draws a shallow water surface from pictures made each frame before the main pass. These are a
 * reflection of the scene mirrored in the water plane, a refraction of the objects listed as
 * underwater, and the pond's depth. Init runs once, after the water objects and the quality are
 * set: it builds the surface, makes the render targets (one try at low quality, two otherwise),
 * sets up an optional reflection blur and links the tuning keys. Each frame RenderTextures makes
 * the pictures and hides the water object from the main pass; Render then draws the surface, but
 * only when RenderTextures found it in view. Materials whose maps serve the main view only are
 * swapped for plain copies during the passes. When the water is off, a texture mixer animates the
 * simple water's diffuse texture instead.
 */
#include "scenery/environment/ShallowWater.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Graphics/TextureMap.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/StandInMaterial.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/environment/ColorBytes.h"
#include "scenery/environment/PackedColor.h"
#include "platform/d3dx9/DXErr.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr float kScreenMargin = 0.04f;  // of the screen, on each side of the water's extent
constexpr const char* kNoWaterObject = "Failed to setup diffuse texture to water: Can't find water object!\n";

// The map entries that a plain copy switches off: bump, environment, environment alpha, projection
// and specular read textures prepared for the main view only.
constexpr int kCloneOffSlots[] = {MaterialEffect::kBump, MaterialEffect::kEnvironment,
                                  MaterialEffect::kEnvironmentAlpha, MaterialEffect::kProjection,
                                  MaterialEffect::kSpecular};

// Names a span of draws in the draw profile.
class ScopedEvent {
public:
    // The begin and end markers are tied to the object's lifetime, so a span closes on every path
    // out of its scope.
    explicit ScopedEvent(const wchar_t* name) { D3DPERF_BeginEvent(0, name); }
    ~ScopedEvent() { D3DPERF_EndEvent(); }
    ScopedEvent(const ScopedEvent&) = delete;
    ScopedEvent& operator=(const ScopedEvent&) = delete;
};

bool NeedsPlainCopy(Material& material)
{
    MaterialEffect& state = material.GetEffectState();
    for (int slot : kCloneOffSlots)
        if (state.GetSlot(slot).present)
            return true;
    return false;
}

}  // namespace

// Only the first mesh's material is searched: its diffuse map, or the diffuse alpha map when that
// has no frames, and then the first frame of the chosen map. Only a plain 2D texture is returned,
// since it is handed on as IDirect3DTexture9. *map names the map it came from on success and stays
// null on every failure, including a null object.
IDirect3DTexture9* FindWaterDiffuseTexture(GeomObject* object, DiffuseMap** map)
{
    *map = nullptr;
    Mesh* mesh = object ? object->GetMesh(0) : nullptr;
    Material* material = mesh ? mesh->GetMaterial() : nullptr;
    if (!material)
        return nullptr;
    MaterialEffect& state = material->GetEffectState();
    DiffuseMap* chosen = &state.GetDiffuseMap(MaterialEffect::kDiffuse);
    if (!chosen->HasFrames())
        chosen = &state.GetDiffuseAlphaMap();
    if (!chosen->HasFrames())
        return nullptr;
    IDirect3DBaseTexture9* texture = chosen->GetFrames().front();
    if (!texture || texture->GetType() != D3DRTYPE_TEXTURE)
        return nullptr;
    *map = chosen;
    return static_cast<IDirect3DTexture9*>(texture);
}

ShallowWater::ShallowWater() = default;

ShallowWater::~ShallowWater()
{
    // The material keeps drawing after the water goes only in a scene torn down later: it gets its
    // own texture back rather than a pointer to the mixed one.
    if (diffuseMap && m_OriginalDiffuse) {
        diffuseMap->ShowTexture(m_OriginalDiffuse);
    }
    // The links are dropped here in the destructor body, which runs before the members are
    // destroyed. This way no tuning callback can reach the blur or the mixer, whose raw pointers
    // the lambdas hold, after those are gone.
    m_Links.clear();
}

// ---- Set-up ----

void ShallowWater::Init(TuningControl* tuning, const std::string& prefix)
{
    m_Tuning = tuning;
    m_Prefix = prefix;
    m_Graphics = CGraphicsDevice::Instance();
    device = m_Graphics->GetDevice();
    // SetupTextureMixer reads the tuning, so without one the water is simply off and gets no
    // mixer.
    if (quality == Off || !m_Tuning) {
        quality = Off;
        if (m_Tuning)
            SetupTextureMixer(prefix);
        return;
    }
    // A water object without a mesh has no surface to draw: the water stays off.
    if (!waterObject || FAILED(pond.surface.Build(*waterObject))) {
        LogPrintf(g_Log, "Water: %s has no surface mesh; the water is off\n",
                  waterObject ? waterObject->GetName().c_str() : "(none)");
        quality = Off;
        SetupTextureMixer(prefix);
        return;
    }
    // The pond sets its own clip plane from the water's position. The shifted planes used by the
    // passes are made separately, by UpdateClipPlanes when the shift is set.
    pond.waterPosition = *waterObject->GetPosition();
    pond.UpdateClipPlane();
    ReadTextureSizes();
    if (bumpTexture)
        pond.SetTexture(CWaterfallPond::TextureBump, bumpTexture);

    // Low quality tries once and the other qualities twice. The loop stops at the first success,
    // and m_CreationAttempts counts every try.
    const int attempts = quality == Low ? 1 : 2;
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < attempts && FAILED(hr); ++attempt) {
        // A depth target that failed switched the pond's depth off: the next attempt asks for it again.
        pond.depthEnabled = refractionEnabled;
        ++m_CreationAttempts;
        hr = CreateDeviceResources();
    }
    if (FAILED(hr))
        quality = Off;
    // The blur needs a valid reflection target, so it is set up only after the targets were made.
    if (quality != Off && reflectionTarget.IsValid())
        SetUpReflectionBlur();
    if (quality == Off) {
        LogPrintf(g_Log, "Water: its render targets cannot be made (%s); the water is off\n", DXGetErrorString(hr));
        // When the water fails, the full water object is hidden, unless it is also the simple one,
        // which then stays visible as the fallback.
        if (waterObject && waterObject != simpleWaterObject)
            waterObject->SetVisible(false, true);
        SetupTextureMixer(prefix);
        return;
    }
    // Working water hides the simple object, unless the two are the same object.
    if (simpleWaterObject && simpleWaterObject != waterObject)
        simpleWaterObject->SetVisible(false, true);

    // Warm-up: the first blur pass makes its chain, inside a scene as the device wants.
    const bool began = device && SUCCEEDED(device->BeginScene());
    // Without a blur, or when its first pass gives nothing, the surface reads the unblurred
    // reflection target.
    reflectionResult = reflectionBlur ? reflectionBlur->Render() : nullptr;
    if (!reflectionResult)
        reflectionResult = reflectionTarget.GetTexture();
    if (began)
        device->EndScene();

    pond.SetTexture(CWaterfallPond::TextureSpecular, nullptr);
    DiffuseMap* map = nullptr;
    // The surface's diffuse texture is the water object's own, found the same way the mixer finds
    // it.
    if (!waterObject)
        LogPrintf(g_Log, "%s", kNoWaterObject);
    else if (IDirect3DTexture9* diffuse = FindWaterDiffuseTexture(waterObject, &map))
        pond.SetTexture(CWaterfallPond::TextureDiffuse, diffuse);
    if (refractionEnabled)
        pond.SetTexture(CWaterfallPond::TextureRefraction, refractionTarget.GetTexture());
    pond.SetTexture(CWaterfallPond::TextureEnvironment, environmentTexture);
    pond.SetTexture(CWaterfallPond::TextureReflection, reflectionResult);

    Link(m_Tuning->AddParameterLink(Key("ClipPlaneShift"), [this](float v) { SetClipPlaneShift(v); }));
    m_Tuning->Get(Key("UseTextureSpaceOptimization"), 0.0f);
    Link(m_Tuning->AddParameterLink(Key("UseTextureSpaceOptimization"),
                                    [this](float v) { SetTextureSpaceOptimization(v != 0.0f); }));
    // Any value above 0.5 switches the simple diffuse on.
    pond.simpleDiffuse = m_Tuning->Get(Key("UseSimpleDiffuseWater"), 0.0f) > 0.5f;
    pond.refractionEnabled = refractionEnabled;
    pond.depthEnabled = refractionEnabled;
    pond.lowQuality = quality == Low;
    pond.LoadParameters(prefix, m_Tuning, false);
}

void ShallowWater::ReadTextureSizes()
{
    // The keys take forms such as "ReflectionTexture.Hi.Width" or "DepthTexture.Low.Height" under
    // Key, each 512 by default. The Low set is read only at Low quality.
    const std::string size = quality == Low ? "Low" : "Hi";
    auto read = [&](const char* texture, const char* side) {
        return static_cast<int>(m_Tuning->Get(Key(std::string(texture) + "." + size + "." + side), 512.0f));
    };
    reflectionWidth = read("ReflectionTexture", "Width");
    reflectionHeight = read("ReflectionTexture", "Height");
    refractionWidth = read("RefractionTexture", "Width");
    refractionHeight = read("RefractionTexture", "Height");
    depthWidth = read("DepthTexture", "Width");
    depthHeight = read("DepthTexture", "Height");
}

HRESULT ShallowWater::CreateDeviceResources()
{
    // A size below 0 or beyond what a texture can be would only fail later, in the driver.
    auto side = [](int value) { return static_cast<uint32_t>(value > 0 && value <= 8192 ? value : 0); };
    // For example, 10000 and -5 both become 0 and are passed on as the size, while 1024 is kept.
    pond.depthWidth = side(depthWidth);
    pond.depthHeight = side(depthHeight);
    HRESULT hr = D3D_OK;
    // The surface reads its pictures in the frame that draws them.
    refractionTarget.SetReadInFrameDrawn(true);
    reflectionTarget.SetReadInFrameDrawn(true);
    // The order is refraction, then reflection, then the pond's depth target. Each failure
    // releases the targets made before it, so a retry in Init starts with none held.
    if (refractionEnabled) {
        hr = refractionTarget.Create(device, true, side(refractionWidth), side(refractionHeight));
        if (FAILED(hr))
            return hr;
    }
    hr = reflectionTarget.Create(device, true, side(reflectionWidth), side(reflectionHeight));
    if (FAILED(hr)) {
        refractionTarget.ReleaseSurfaces();
        return hr;
    }
    if (refractionEnabled) {
        hr = pond.CreateDepthTarget();
        if (FAILED(hr)) {
            refractionTarget.ReleaseSurfaces();
            reflectionTarget.ReleaseSurfaces();
            return hr;
        }
    }
    return D3D_OK;
}

void ShallowWater::SetUpReflectionBlur()
{
    // Low quality reads its own "Smooth.Low." set of keys; the advanced switch is shared by both
    // qualities.
    const std::string smooth = quality == Low ? "ReflectionTexture.Smooth.Low." : "ReflectionTexture.Smooth.";
    const bool advanced = m_Tuning->Get(Key("ReflectionTexture.Smooth.UseAdvancedSettings"), 0.0f) > 0.5f;
    const float strength = advanced ? m_Tuning->Get(Key(smooth + "IterNum"), 0.0f)
                                    : m_Tuning->Get(Key(smooth + "TotalBlur"), 0.0f);
    // The blur exists only when the chosen strength key reads above 0: IterNum in advanced mode,
    // TotalBlur otherwise, both 0 by default. Untuned water therefore has no blur.
    if (strength > 0.0f) {
        const int size = static_cast<int>(m_Tuning->Get(Key(smooth + "Size"), 512.0f));
        // The blur is a square of the tuned Size (512 by default) and is fed from the reflection
        // target.
        reflectionBlur = std::make_unique<CRandomBlur>(device, reflectionTarget.GetTexture(), size, size, true);
        CRandomBlur* blur = reflectionBlur.get();
        m_Tuning->Get(Key("ReflectionTexture.Smooth.ModulateFactor"), 1.0f);
        Link(m_Tuning->AddParameterLink(Key("ReflectionTexture.Smooth.ModulateFactor"),
                                        [blur](float v) { blur->modulateFactor = v; }));
        if (!advanced) {
            m_Tuning->Get(Key(smooth + "TotalBlur"), 30.0f);
            Link(m_Tuning->AddParameterLink(Key(smooth + "TotalBlur"),
                                            [blur](float v) { blur->SetTotalBlur(static_cast<int>(v)); }));
        } else {
            Link(m_Tuning->AddParameterLink3(Key(smooth + "IterNum"), Key(smooth + "StepNum"), Key(smooth + "Disp"),
                                             [blur](float iterations, float steps, float dispersion) {
                                                 // Counts below 1 become 0, and others are truncated:
                                                 // 0.7 gives 0 and 3.9 gives 3.
                                                 auto count = [](float v) { return v < 1.0f ? 0 : static_cast<int>(v); };
                                                 blur->SetParameters(count(iterations), count(steps), dispersion);
                                             }));
        }
    }
    // This link is made with or without a blur, because the reflection target is cleared to this
    // colour either way.
    Link(m_Tuning->AddParameterLink3(Key("ReflectionTexture.BackgroundColor.r"),
                                     Key("ReflectionTexture.BackgroundColor.g"),
                                     Key("ReflectionTexture.BackgroundColor.b"), [this](float r, float g, float b) {
                                         reflectionTarget.SetClearColor(D3DXCOLOR(r, g, b, 1.0f));
                                     }));
}

void ShallowWater::SetupTextureMixer(const std::string& prefix)
{
    // A missing simple object is logged; FindWaterDiffuseTexture then returns null for it, and
    // nothing is set up.
    if (!simpleWaterObject)
        LogPrintf(g_Log, "%s", kNoWaterObject);
    DiffuseMap* map = nullptr;
    IDirect3DTexture9* diffuse = FindWaterDiffuseTexture(simpleWaterObject, &map);
    if (!diffuse)
        return;
    D3DSURFACE_DESC desc{};
    if (FAILED(diffuse->GetLevelDesc(0, &desc)))
        return;
    // The mixed texture has the top level's width and height, in a format without alpha.
    RefPtr<CManagedTexture> mixed(new CManagedTexture(desc.Width, desc.Height, D3DFMT_X8R8G8B8));
    IDirect3DTexture9* target = mixed->GetTexture();
    if (!target)
        return;
    // No member changes until every step above has succeeded. From here the map's original texture
    // is remembered, so both the destructor and a failed remake after a device reset can show it
    // again.
    diffuseMap = map;
    mixedTexture = mixed;
    m_OriginalDiffuse = diffuse;
    // Both mixer sources are the original diffuse texture, and the mixer's output goes into the
    // mixed texture.
    mixer = std::make_unique<TextureMixer>(diffuse, diffuse, target);
    m_MixerTarget = target;
    TextureMixer* m = mixer.get();
    const std::string p = prefix + ".TextureMixer.";
    m_Tuning->Get(p + "MixMode", 0.0f);
    Link(m_Tuning->AddParameterLink(p + "MixMode", [m](float v) { m->SetMixModeFromTuning(v); }));
    m_Tuning->Get(p + "MoveSpeed1.X", 0.003f);
    m_Tuning->Get(p + "MoveSpeed1.Y", -0.04f);
    m_Tuning->Get(p + "MoveSpeed2.X", -0.02f);
    m_Tuning->Get(p + "MoveSpeed2.Y", -0.03f);
    Link(m_Tuning->AddParameterLink2(p + "MoveSpeed1.X", p + "MoveSpeed1.Y",
                                     [m](float x, float y) { m->SetMoveSpeed1(D3DXVECTOR2(x, y)); }));
    Link(m_Tuning->AddParameterLink2(p + "MoveSpeed2.X", p + "MoveSpeed2.Y",
                                     [m](float x, float y) { m->SetMoveSpeed2(D3DXVECTOR2(x, y)); }));
    // From here on the water's material shows the mixed texture instead of its own.
    diffuseMap->ShowTexture(target);
    // A tuned alpha outside 0..1 would wrap round in the byte: it is clamped.
    m_Tuning->Get(p + "Alpha", 1.0f);
    DiffuseMap* alphaMap = diffuseMap;
    Link(m_Tuning->AddParameterLink(p + "Alpha", [alphaMap](float v) { alphaMap->SetValue(TruncatedByte(v)); }));
}

// ---- Objects ----

WaterObjectEntry ShallowWater::MakeObjectEntry(GeomObject* object, bool keepMaterials)
{
    // Copies are made only for meshes whose material has a view-specific map. The clones vector is
    // sized to the mesh count at the first copy, so index i stays mesh i, and an entry with no
    // copies keeps an empty vector.
    WaterObjectEntry entry;
    entry.object = object;
    const uint32_t parts = object ? object->GetNumMeshes() : 0;
    if (keepMaterials || parts == 0)
        return entry;
    for (uint32_t i = 0; i < parts; ++i) {
        Material* own = object->GetMesh(i)->GetMaterial();
        if (!own || !NeedsPlainCopy(*own))
            continue;
        // The copy is owned by the entry, not by the scene's table, and is named "<name>_clone".
        auto clone = std::make_unique<Material>(*own, own->GetName() + "_clone");
        MaterialEffect& state = clone->GetEffectState();
        for (int slot : kCloneOffSlots) {
            if (state.GetSlot(slot).present) {
                state.GetSlot(slot).present = false;
                clone->MarkForRefresh();
            }
        }
        clone->SetEffectNameTemplate("Basic.*");
        if (entry.clones.empty())
            entry.clones.resize(parts);
        entry.clones[i] = std::move(clone);
    }
    return entry;
}

void ShallowWater::AddReflectedObject(GeomObject* object, bool keepMaterials)
{
    // The set rejects an object added twice, so its parts never enter the reflection list twice.
    if (!object || !m_Reflected.insert(object).second)
        return;
    AddObjectPartsToList(reflectionList, *object);
    WaterObjectEntry entry = MakeObjectEntry(object, keepMaterials);
    // Only entries with copies are kept: the reflection pass draws from reflectionList, and these
    // entries serve only to swap materials.
    if (entry.HasClones())
        reflectedEntries.push_back(std::move(entry));
    // With mirrorReflectedToPond set, the object also enters the pond's reflection depth list.
    if (mirrorReflectedToPond)
        pond.reflectionDepthObjects.push_back(object);
}

void ShallowWater::AddUnderwaterObject(GeomObject* object)
{
    if (!object)
        return;
    // Unlike reflected objects, every underwater entry is kept, with or without copies, because
    // RenderRefraction draws from this list. Duplicates are not checked.
    underwaterEntries.push_back(MakeObjectEntry(object, false));
    pond.depthObjects.push_back(object);
}

// ---- Planes and the texture-space transform ----

void ShallowWater::UpdateClipPlanes()
{
    if (!waterObject)
        return;
    // For water at height 2 and a shift of 0.1, the reflection pass keeps z of 1.9 and above and
    // the refraction pass keeps z of 2.1 and below, since Direct3D clips where the plane equation
    // is negative. The two passes therefore overlap in a band around the surface.
    const D3DXVECTOR3 p = *waterObject->GetPosition();
    const float s = clipPlaneShift;
    const D3DXVECTOR3 up(0, 0, 1), down(0, 0, -1);
    D3DXPlaneFromPointNormal(&waterPlane, &p, &up);
    const D3DXVECTOR3 below(p.x, p.y, p.z - s), above(p.x, p.y, p.z + s);
    D3DXPlaneFromPointNormal(&reflectionClipPlane, &below, &up);
    D3DXPlaneFromPointNormal(&refractionClipPlane, &above, &down);
}

void ShallowWater::SetClipPlaneShift(float shift)
{
    clipPlaneShift = shift;
    UpdateClipPlanes();
}

void ShallowWater::SetTextureSpaceOptimization(bool on)
{
    textureSpaceOptimization = on;
    // Switching on leaves the current scale in place until the next RenderTextures works it out
    // from the water's screen extent.
    if (on)
        return;
    m_ProjectionScale = D3DXVECTOR4(1, 1, 1, 1);
    m_ProjectionOffset = D3DXVECTOR2(0, 0);
    pond.SetProjectionScale(1, 1, 1, 1);
    pond.SetProjectionShift(0, 0);
}

D3DXMATRIX ShallowWater::ScaledProjection(const D3DXMATRIX& projection, float offsetY) const
{
    D3DXMATRIX translation, scaling;
    D3DXMatrixTranslation(&translation, m_ProjectionOffset.x, offsetY, 0);
    D3DXMatrixScaling(&scaling, m_ProjectionScale.x, m_ProjectionScale.y, 1);
    // The translation moves the clip-space centre by the offset, and the scaling then enlarges by
    // the scale. The picture therefore covers only the water's part of the screen, at the target's
    // full size.
    return projection * translation * scaling;
}

// ---- Frame ----

int ShallowWater::RenderTextures(Camera* camera)
{
    // The passes serve the surface only: while no part of it is in the view they are skipped, and
    // so is the surface (the same pictures, several passes less a frame).
    m_InView = quality != Off && camera && device && (!waterObject || waterObject->UpdateVisibility());
    if (m_InView) {
        pond.camera = camera;
        D3DVIEWPORT9 viewport{};
        device->GetViewport(&viewport);
        // A viewport of nonzero size is required, since the extent is divided by its width and
        // height.
        if (textureSpaceOptimization && waterObject && viewport.Width > 0 && viewport.Height > 0) {
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            waterObject->GetScreenExtent(*camera, &x0, &y0, &x1, &y1);
            const float w = static_cast<float>(viewport.Width), h = static_cast<float>(viewport.Height);
            // Off screen the extent is empty: the whole screen then, as without the optimisation.
            if (x0 <= x1 && y0 <= y1 && std::isfinite(x0) && std::isfinite(y0)) {
                // With a viewport 1000 wide and the water from 0 to 500: uMin = -0.04, uMax =
                // 0.54, the scale is 1 / 0.58 ≈ 1.72 and the offset is 1 - 0.5 = 0.5, which moves
                // the strip's centre from clip x -0.5 to 0. The margins keep the span at least
                // 0.08 wide, so even a zero-width extent gives a scale of at most 12.5.
                const float uMin = x0 / w - kScreenMargin, uMax = x1 / w + kScreenMargin;
                const float vMin = y0 / h - kScreenMargin, vMax = y1 / h + kScreenMargin;
                m_ProjectionScale = D3DXVECTOR4(1.0f / (uMax - uMin), 1.0f / (vMax - vMin), 1, 1);
                m_ProjectionOffset = D3DXVECTOR2(1.0f - uMin - uMax, 1.0f - (vMin + vMax));
            } else {
                m_ProjectionScale = D3DXVECTOR4(1, 1, 1, 1);
                m_ProjectionOffset = D3DXVECTOR2(0, 0);
            }
            pond.SetProjectionScale(m_ProjectionScale.x, m_ProjectionScale.y, 1, 1);
            pond.SetProjectionShift(m_ProjectionOffset.x, m_ProjectionOffset.y);
        }
        // The passes' blending, given back with the rest of the states when they are done: what the
        // frame draws next does not depend on whether the water was in view.
        m_Graphics->PushStates();
        m_Graphics->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_Graphics->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_Graphics->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        m_Graphics->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // Only targets that were made are drawn. The depth pass runs for refraction or for the
        // pond's reflection depth.
        if (reflectionTarget.IsValid()) {
            const ScopedEvent event(L"Render_water_reflection_texture");
            RenderReflection(camera);
        }
        if (refractionEnabled && refractionTarget.IsValid()) {
            const ScopedEvent event(L"Render_water_refraction_texture");
            RenderRefraction(camera);
        }
        if (refractionEnabled || pond.reflectionDepthEnabled) {
            const ScopedEvent event(L"Render_water_depth_texture");
            pond.RenderDepth();
        }
        m_Graphics->PopStates();
    }
    if (mixer && mixedTexture && device) {
        // Made again after a device reset: the mixer and the material take the new one before
        // anything is drawn, as the old one is gone. While none can be made the water shows its
        // own texture, unmixed.
        IDirect3DTexture9* target = mixedTexture->GetTexture();
        if (target != m_MixerTarget) {
            if (target)
                mixer->SetTexture(target);
            m_MixerTarget = target;
            diffuseMap->ShowTexture(target ? target : m_OriginalDiffuse);
        }
        // The mixer draws only while a target texture exists.
        if (target)
            mixer->Render(device);
    }
    if (quality != Off && waterObject) {
        // The main pass never draws the water object: the surface is drawn by Render.
        waterObject->m_bVisible = false;
        for (Object* child : waterObject->GetChildren())
            if (child->GetType() == Object::kGeomObject)
                static_cast<GeomObject*>(child)->SetVisible(false, true);
    }
    return 0;
}

void ShallowWater::RenderReflection(Camera* camera)
{
    // A target that cannot begin is skipped before any state or camera change, so there is nothing
    // to restore.
    if (FAILED(reflectionTarget.BeginScene(true)))
        return;
    m_Graphics->PushStates();
    // The plane goes both to the graphics state and to the device, with clipping on for plane 0.
    m_Graphics->WorldClipPlane() = reflectionClipPlane;
    m_Graphics->SetViewChanged();
    // The camera mirrors the scene about the water plane for this pass only; m_bReflect is cleared
    // again before the function returns.
    D3DXMatrixReflect(&camera->m_ReflectMatrix, &waterPlane);
    camera->m_bReflect = true;
    m_Graphics->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    device->SetClipPlane(0, reflectionClipPlane);

    const D3DXMATRIX projection = camera->m_Projection;
    // The original projection is saved and restored after the pass, and the frustum is updated
    // each time so culling matches the projection in use.
    camera->m_Projection = ScaledProjection(projection, m_ProjectionOffset.y);
    camera->UpdateFrustum();

    if (reflectionFogEnabled) {
        m_Graphics->SetRenderState(D3DRS_FOGENABLE, TRUE);
        m_Graphics->SetRenderState(D3DRS_FOGCOLOR,
                                   environment::PackArgb(reflectionFogColor[0], reflectionFogColor[1],
                                                         reflectionFogColor[2], reflectionFogColor[3]));
        // Direct3D takes fog density as a float's bits in a DWORD render state, hence FloatBits.
        m_Graphics->SetRenderState(D3DRS_FOGDENSITY, FloatBits(reflectionFogDensity));
    }

    {
        std::vector<CStandInMaterial> standIns;
        for (WaterObjectEntry& entry : reflectedEntries)
            for (uint32_t i = 0; i < entry.object->GetNumMeshes() && i < entry.clones.size(); ++i)
                if (Material* clone = entry.Clone(i))
                    standIns.emplace_back(*entry.object, i, clone);
        SortAndRenderQueue(reflectionList);
    }
    // The callbacks also draw into the reflection target, with the clip plane and the mirrored
    // camera still set, but with the meshes' own materials.
    for (const std::function<void()>& callback : reflectionCallbacks)
        callback();

    reflectionTarget.EndScene();
    if (m_Graphics->GetRenderState(D3DRS_CLIPPLANEENABLE))
        m_Graphics->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    camera->m_Projection = projection;
    camera->m_bReflect = false;
    camera->UpdateFrustum();
    m_Graphics->PopStates();
}

void ShallowWater::RenderRefraction(Camera* camera)
{
    // Where no underwater object lies the view runs into deep water: the surface mixes the
    // refraction towards the murk colour by depth, but its lookup is shifted by the waves and the
    // depth's is not, so near an object's edge it can read the empty target. Empty reads as murk,
    // never as black holes in the sea.
    const D3DXVECTOR4& murk = pond.GetValue(CWaterfallPond::RefractFogColor);
    refractionTarget.SetClearColor(D3DXCOLOR(murk.x, murk.y, murk.z, 1.0f));
    if (FAILED(refractionTarget.BeginScene(true)))
        return;
    m_Graphics->PushStates();
    const D3DXMATRIX projection = camera->m_Projection;
    // The refraction pass uses the negated vertical shift; the reflection pass uses it as it is.
    camera->m_Projection = ScaledProjection(projection, -m_ProjectionOffset.y);
    camera->UpdateFrustum();
    m_Graphics->WorldClipPlane() = refractionClipPlane;
    m_Graphics->SetViewChanged();
    m_Graphics->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    device->SetClipPlane(0, refractionClipPlane);

    for (WaterObjectEntry& entry : underwaterEntries) {
        GeomObject* object = entry.object;
        bool culled = false;
        // An object with any cull-tested mesh must pass its visibility update to be drawn, and
        // after that its own visible flag still decides.
        for (uint32_t i = 0; i < object->GetNumMeshes(); ++i)
            culled = culled || object->GetMesh(i)->m_bCullTest;
        if (culled && !object->UpdateVisibility())
            continue;
        if (!object->IsVisible())
            continue;
        for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
            const bool visible = object->m_bVisible;
            object->m_bVisible = true;
            // The part's material of now goes back after the draw, not the one it had at set-up.
            std::optional<CStandInMaterial> standIn;
            if (Material* clone = entry.Clone(i))
                standIn.emplace(*object, i, clone);
            object->RenderMesh(device, i);
            standIn.reset();
            object->m_bVisible = visible;
        }
    }

    refractionTarget.EndScene();
    m_Graphics->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    camera->m_Projection = projection;
    camera->UpdateFrustum();
    m_Graphics->PopStates();
}

int ShallowWater::Render()
{
    // m_InView is this frame's result from RenderTextures, so Render must come after it. A surface
    // out of view is not drawn.
    if (quality == Off || !m_InView)
        return 0;
    pond.SetTexture(CWaterfallPond::TextureSpecular, nullptr);
    // The copies the surface reads, when the frame has not made them since the passes.
    CRenderToTexture::CopyDrawnForSampling();
    if (reflectionBlur) {
        reflectionBlur->source = reflectionTarget.GetTexture();
        const ScopedEvent event(L"Blur_water_reflection");
        reflectionResult = reflectionBlur->Render();
    } else {
        reflectionResult = reflectionTarget.GetTexture();
    }
    pond.SetTexture(CWaterfallPond::TextureReflection, reflectionResult);
    if (refractionEnabled)
        pond.SetTexture(CWaterfallPond::TextureRefraction, refractionTarget.GetTexture());
    // The event spans the pond's draw until the function returns.
    const ScopedEvent event(L"Render_water");
    pond.Render();
    return 0;
}
