/*
 * Draws the depth of shadow casters, as seen by an orthographic shadow camera, into 16-bit float
 * targets, and turns materials into receivers that read one of those targets. Static casters are
 * drawn once into their own target, which each frame's pass then merges in with a minimum blend.
 * Moving casters, including those of an optional merge source, are drawn every frame into the next
 * of up to three rotating targets. While casters draw, each mesh's material is replaced by a depth
 * or skinned-depth material. RenderDepth drives each frame: the static pass if it is still due,
 * the dynamic pass, pointing receivers at the chosen texture, then writing every bound material's
 * shadow variables.
 */
#include "scenery/environment/ProjectionDepthShadows.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "Scene/StandInMaterial.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <unordered_set>

namespace {

// No side is accepted below this, and no halving loop goes below it.
constexpr uint32_t kSmallestSide = 16;
// The seven targets of the two instances (each instance's three, the units' static one) with the
// shared depth buffer stay within this.
constexpr uint64_t kTargetMemoryLimit = 48ull << 20;
// Seven 16-bit float targets at two bytes a texel, plus four bytes for the shared depth buffer: 18
// bytes per texel.
constexpr uint64_t kBytesPerTexel = 7 * 2 + 4;
constexpr const char* kTemplatePrefix = "ProjectionDepthShadows";
constexpr const char* kCopySuffix = "_DepthShadows";

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A mesh with bone references is treated as skinned, so it takes the skinned depth material or the
// skinning receiver.
bool HasBones(const Mesh* mesh) { return !mesh->m_BoneRefs.empty(); }

// The caster meshes' own materials while the depth materials stand in. A mesh listed twice is
// swapped once: a second stand-in would take the depth material for the mesh's own and, ended
// after the first (a vector ends its elements first to last), leave it on the mesh.
class MaterialSwap {
public:
    MaterialSwap(const std::vector<RenderQueueObjectPart*>& casters, Material* depth, Material* depthSkin)
    {
        std::set<Mesh*> seen;
        m_StandIns.reserve(casters.size());
        for (RenderQueueObjectPart* part : casters) {
            GeomObjectPart* geometry = part ? part->m_pGeometry : nullptr;
            // Null parts and parts without geometry or a mesh are skipped. The set keeps only the
            // first listing of each mesh.
            if (!geometry || !geometry->m_pMesh || !seen.insert(geometry->m_pMesh).second)
                continue;
            m_StandIns.emplace_back(*geometry->m_pOwner, geometry->m_MeshIndex,
                                    HasBones(geometry->m_pMesh) ? depthSkin : depth);
        }
    }

private:
    std::vector<CStandInMaterial> m_StandIns;
};

uint32_t SideOrDefault(float value, uint32_t fallback)
{
    // A non-finite value, one below 16 or one above a million falls back to the default. A valid
    // value is truncated, so 1023.9 becomes 1023.
    if (!std::isfinite(value) || value < static_cast<float>(kSmallestSide) || value > 1e6f)
        return fallback;
    return static_cast<uint32_t>(value);
}

void WriteVector(const std::shared_ptr<EffectVariable>& variable, float x, float y, float z, float w)
{
    if (variable)
        variable->SetVector(x, y, z, w);
}

}  // namespace

// BindShadowVariables looks up name i for slot i of the binding's variables.
const std::array<const char*, ShadowVariableBinding::kCount> ShadowVariableBinding::kNames = {
    "ShadowWorldViewProjectionMatrix", "ShadowColor", "ShadowColorAlt", "DistanceBias", "ShadowThreshold",
    "BlurStrength", "BlurSettings", "ProjectionSize", "TextureSize"};

// Example: 4096 x 4096, high quality, largest texture 2048. The first loop halves this to 2048 x
// 2048. 2048 x 2048 x 18 = 75497472 bytes is above 48 MiB (50331648), so the second loop halves
// again to 1024 x 1024, which takes 18874368 bytes. The reduction from 4096 x 4096 is then logged.
DepthShadowSize ChooseDepthShadowSize(float width, float height, bool highQuality, uint32_t maxTextureSide)
{
    DepthShadowSize size{SideOrDefault(width, ProjectionDepthShadows::kDefaultWidth),
                         SideOrDefault(height, ProjectionDepthShadows::kDefaultHeight)};
    // Compares the side taken with the request truncated, counting negative or non-finite requests
    // as 0. So 1024.5 is not reported, while a refused request is reported together with the
    // default taken instead.
    if (size.width != static_cast<uint32_t>(std::isfinite(width) ? std::max(width, 0.0f) : 0) ||
        size.height != static_cast<uint32_t>(std::isfinite(height) ? std::max(height, 0.0f) : 0))
        LogPrintf(g_Log, "Depth shadows: texture size %g x %g is not usable, taking %u x %u\n", width, height,
                  size.width, size.height);
    // Normal quality halves both sides before the limits apply; 2048 x 1024 becomes 1024 x 512.
    if (!highQuality) {
        size.width >>= 1;
        size.height >>= 1;
    }
    const DepthShadowSize asked = size;
    // Halving both sides keeps the texels square over the shadow camera's view.
    while (maxTextureSide > 0 && (size.width > maxTextureSide || size.height > maxTextureSide) &&
           size.width > kSmallestSide && size.height > kSmallestSide) {
        size.width >>= 1;
        size.height >>= 1;
    }
    // The byte count is computed in 64 bits, so large sides cannot wrap around.
    while (uint64_t{size.width} * size.height * kBytesPerTexel > kTargetMemoryLimit && size.width > kSmallestSide &&
           size.height > kSmallestSide) {
        size.width >>= 1;
        size.height >>= 1;
    }
    if (size.width != asked.width || size.height != asked.height)
        LogPrintf(g_Log, "Depth shadows: texture size %u x %u reduced to %u x %u (largest texture %u, memory limit %u MiB)\n",
                  asked.width, asked.height, size.width, size.height, maxTextureSide,
                  static_cast<unsigned>(kTargetMemoryLimit >> 20));
    return size;
}

// Each line gives up to two whitespace-separated words: the pattern, then the options. Later words
// are ignored, and blank or space-only lines are skipped. A one-word line gets empty options.
// Example: "Tree* cast extra" gives pattern Tree* and options cast.
std::vector<ShadowListLine> ParseShadowList(const std::string& text)
{
    std::vector<ShadowListLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ShadowListLine entry;
        words >> entry.pattern >> entry.options;
        if (!entry.pattern.empty())
            lines.push_back(std::move(entry));
    }
    return lines;
}

ProjectionDepthShadows::ProjectionDepthShadows() = default;
ProjectionDepthShadows::~ProjectionDepthShadows() = default;

void ProjectionDepthShadows::OnLostDevice()
{
    // The targets drop their textures: the static depth must be drawn again and the receivers
    // shown the new textures.
    m_bStaticDone = false;
    m_StaticFailures = 0;
    m_bTextureLost = true;
    // With no passes drawn, ReceiverTarget falls back to DepthTarget until two dynamic passes are
    // done again.
    m_PassesDrawn = 0;
}

bool ProjectionDepthShadows::CreateTarget(CRenderToTexture& target, IDirect3DDevice9* device, uint32_t width,
                                          uint32_t height)
{
    if (FAILED(target.Create(device, true, width, height, D3DFMT_R16F)))
        return false;
    // Cleared to 1, so a texel no caster reaches holds the largest value. The minimum blend then
    // keeps whichever depth is smaller.
    target.SetClearColor(D3DXCOLOR(1, 1, 1, 1));
    return true;
}

bool ProjectionDepthShadows::LoadDepthMaterials(IDirect3DDevice9* device, uint32_t width, uint32_t height)
{
    bool created = false;
    // Both sides are halved after each failure of the first target. Only the first target decides
    // success; the second and third are optional. Example: if 2048 x 2048 fails, 1024 x 1024 is
    // tried next.
    for (uint32_t w = width, h = height;; w >>= 1, h >>= 1) {
        if (CreateTarget(m_DepthTargets[0], device, w, h)) {
            created = true;
            if (!CreateTarget(m_DepthTargets[1], device, w, h))
                LogPrintf(g_Log, "Depth shadows: no second %u x %u depth target; each frame waits to draw into the one\n", w, h);
            else if (!CreateTarget(m_DepthTargets[2], device, w, h))
                LogPrintf(g_Log, "Depth shadows: no third %u x %u depth target; the receivers read the one drawn last\n", w, h);
            break;
        }
        // Stops before going below the smallest size, which leaves created false.
        if (w >> 1 < kSmallestWidth || h >> 1 < kSmallestHeight)
            break;
        LogPrintf(g_Log, "Depth shadows: no %u x %u depth target, trying %u x %u\n", w, h, w >> 1, h >> 1);
    }
    if (!created)
        LogPrintf(g_Log, "Depth shadows: no depth target could be made down to %u x %u; these shadows stay off\n",
                  kSmallestWidth, kSmallestHeight);
    // The depth materials are made whichever way this returns.
    m_pDepthMaterial = std::make_unique<Material>();
    m_pDepthMaterial->SetEffectNameTemplate("ProjectionDepthShadows_Depth");
    m_pDepthSkinMaterial = std::make_unique<Material>();
    m_pDepthSkinMaterial->SetEffectNameTemplate("ProjectionDepthShadows_DepthSkin");
    return created;
}

bool SetShadowOrthoSize(Camera& camera, float width, float height)
{
    // A zero size would make the projection and the shaders' texel scale infinite.
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        LogPrintf(g_Log, "Depth shadows: shadow camera size %g x %g refused, keeping %g x %g\n", width, height,
                  camera.m_OrthoWidth, camera.m_OrthoHeight);
        return false;
    }
    camera.m_OrthoWidth = width;
    camera.m_OrthoHeight = height;
    // A successful call always makes the camera orthographic and rebuilds its projection from the
    // new size.
    camera.m_bOrthographic = true;
    camera.UpdateProjection();
    return true;
}

void ProjectionDepthShadows::SetShadowCamera(Camera* camera)
{
    m_pShadowCamera = camera;
    // Enabled only while the depth target is valid and a camera is set. Passing null turns the
    // shadows off.
    m_bEnabled = DepthTarget().IsValid() && camera != nullptr;
}

std::array<float, 4> ProjectionDepthShadows::ProjectionSize(uint32_t width, uint32_t height, float orthoWidth,
                                                            float orthoHeight)
{
    // Texels per unit of the shadow camera's width and height, divided by 1024. Example: a
    // 2048-texel side over 100 units gives 2048 / 100 / 1024 = 0.02.
    return {static_cast<float>(width) / orthoWidth / 1024.0f, static_cast<float>(height) / orthoHeight / 1024.0f, 0, 0};
}

void ProjectionDepthShadows::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string p = prefix + ".";
    // Colour links write r, g, b into the array with alpha fixed at 1. These lambdas hold
    // references to members, so this object must outlive m_Links.
    auto color = [&](const std::string& name, std::array<float, 4>& target) {
        m_Links.emplace_back(tuning.AddParameterLink3(p + name + ".r", p + name + ".g", p + name + ".b",
                                                      [&target](float r, float g, float b) { target = {r, g, b, 1.0f}; }));
    };
    auto value = [&](const std::string& name, float& target) {
        m_Links.emplace_back(tuning.AddParameterLink(p + name, [&target](float v) { target = v; }));
    };
    color("ShadowColor", m_ShadowColor);
    color("ShadowColorAlt", m_ShadowColorAlt);
    value("DistanceBias", m_DistanceBias);
    value("ShadowThreshold", m_ShadowThreshold);
    value("BlurStrength", m_BlurStrength);
    m_Links.emplace_back(tuning.AddParameterLink3(p + "BlurStartDepth", p + "MinBlurStrength", p + "BlurDistFactor",
                                                  [this](float start, float minimum, float factor) {
                                                      m_BlurSettings = {start, minimum, factor, 0};
                                                  }));
    // Read once with 1.75 as the fallback before the link is made.
    tuning.Get(p + "BlurDistFactorPower", 1.75f);
    value("BlurDistFactorPower", m_BlurDistFactorPower);
    // Only materials already in the override maps when this runs get their own keys.
    for (auto& [material, threshold] : m_CustomThresholds)
        value("CustomShadowThreshold." + material->GetName(), threshold);
    for (auto& [material, bias] : m_CustomDepthBiases)
        value("CustomDepthBias." + material->GetName(), bias);
}

void ProjectionDepthShadows::MakeReceiver(Material* material, const std::string& effectTemplate)
{
    if (!material)
        return;
    MaterialEffect& effect = material->GetEffectState();
    // The projection map is shown the current receiver texture, or nothing while that target is
    // not valid.
    effect.GetProjectionMap().ShowTexture(ReceiverTarget().IsValid() ? ReceiverTarget().GetTexture() : nullptr);
    MapSlot& slot = effect.GetSlot(MaterialEffect::kProjection);
    // A projection slot that has just been marked present requires the material to be refreshed.
    if (!slot.present) {
        slot.present = true;
        material->MarkForRefresh();
    }
    // A material whose template already starts with ProjectionDepthShadows keeps it. Any other
    // material takes the given template and is refreshed at once, so its technique exists for the
    // binding below.
    if (effect.GetTemplate().rfind(kTemplatePrefix, 0) != 0) {
        material->SetEffectNameTemplate(effectTemplate);
        material->Refresh();
    }
    // The first call for a material creates its entry in m_Bindings. That map is what
    // PointReceiversAtTexture and RenderDepth walk.
    BindShadowVariables(m_Bindings[material], material);
}

void ProjectionDepthShadows::SetupReceiver(GeomObject* object)
{
    if (!object)
        return;
    for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
        Mesh* mesh = object->GetMesh(i);
        Material* material = mesh->GetMaterial();
        if (!material)
            continue;
        const std::string& current = material->GetEffectState().GetTemplate();
        // MatDiffMix in the current template takes precedence over bones. Otherwise a skinned mesh
        // gets the skinning receiver and any other mesh the basic one.
        MakeReceiver(material, Contains(current, "MatDiffMix") ? "ProjectionDepthShadows_MatDiffMix.*"
                               : HasBones(mesh)                ? "ProjectionDepthShadows_Skinning_.*"
                                                               : "ProjectionDepthShadows_Basic_.*");
    }
}

void ProjectionDepthShadows::SetupGroupReceiver(Material* material)
{
    if (!material)
        return;
    // Copied rather than referenced, because MakeReceiver can change the template.
    const std::string current = material->GetEffectState().GetTemplate();
    if (Contains(current, "MatDiffMix")) {
        MakeReceiver(material, "ProjectionDepthShadows_MatDiffMix.*");
        return;
    }
    if (Contains(current, "Skin")) {
        MakeReceiver(material, "ProjectionDepthShadows_Skinning_.*");
        return;
    }
    // The groups hold cut-out plants: the alpha-tested receiver first; a map set it has no form for
    // takes any receiver of that set.
    constexpr const char* kCutOut = "ProjectionDepthShadows_AlphaTest_.*";
    MakeReceiver(material, kCutOut);
    // No technique, with the template still the cut-out one, means no effect matched. The wider
    // pattern is tried and the binding is made again.
    if (!material->GetTechnique() && material->GetEffectState().GetTemplate() == kCutOut) {
        material->SetEffectNameTemplate("ProjectionDepthShadows_.*");
        material->Refresh();
        BindShadowVariables(m_Bindings[material], material);
    }
}

void ProjectionDepthShadows::CloneObjectMaterials(GeomObject* object, Scene* scene)
{
    if (!object || !scene)
        return;
    for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
        Material* material = object->GetMesh(i)->GetMaterial();
        // Materials whose name already contains the copy suffix are skipped, so a second call does
        // not copy copies.
        if (!material || Contains(material->GetName(), kCopySuffix))
            continue;
        // Example: a material named Bark becomes Bark_DepthShadows.
        auto* copy = new Material(*material, material->GetName() + kCopySuffix);
        scene->AddMaterial(copy);  // the scene's table owns it
        object->SetMeshMaterial(i, copy);
    }
}

void ProjectionDepthShadows::BindShadowVariables(ShadowVariableBinding& binding, Material* material)
{
    Technique* technique = material ? material->GetTechnique() : nullptr;
    // A binding already made for this technique's id is kept. A different technique, such as one
    // installed by a refresh, clears every slot and looks the names up again; undeclared names
    // stay null.
    if (!technique || (binding.hasTechnique && binding.techniqueId == technique->GetId()))
        return;
    binding.variables = {};
    const VariableTable& declared = technique->GetVariables();
    for (std::size_t i = 0; i < ShadowVariableBinding::kCount; ++i)
        if (declared.count(ShadowVariableBinding::kNames[i]))
            binding.variables[i] = technique->GetVariable(ShadowVariableBinding::kNames[i]);
    binding.hasTechnique = true;
    binding.techniqueId = technique->GetId();
}

bool ProjectionDepthShadows::CanReachTexture(const GeomObjectPart& part) const
{
    // Skinned meshes are never frustum-tested, so a crowd would be drawn whole: a caster whose
    // bounds (widened for limbs that leave the rest pose) lie beside the shadow camera's rectangle
    // cannot write a texel. The mesh's own box, carried into the world as the sphere around it,
    // costs a few products a caster where the vertices would cost thousands.
    constexpr float kMargin = 2.0f;
    const Mesh* mesh = part.m_pMesh;
    if (!mesh)
        return true;
    const D3DXVECTOR3& low = mesh->m_BoundsMin;
    const D3DXVECTOR3& high = mesh->m_BoundsMax;
    // A box whose minimum exceeds its maximum on any axis, or that holds NaN, proves nothing, so
    // the part is drawn.
    if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z))
        return true;
    const D3DXMATRIX& world = part.m_pOwner->m_WorldMatrix;
    const D3DXVECTOR3 localCentre = (low + high) * 0.5f;
    const D3DXVECTOR3 half = (high - low) * 0.5f;
    float scale = 0.0f;
    // The longest row of the upper 3x3 bounds the scale along any axis, so a sphere of radius
    // |half| x scale holds the transformed box. Example: half (1, 2, 2) has length 3; with a
    // uniform scale of 2, reach is 3 x 2 + 2 = 8.
    for (int row = 0; row < 3; ++row) {
        const D3DXVECTOR3 axis(world.m[row][0], world.m[row][1], world.m[row][2]);
        scale = std::max(scale, D3DXVec3Length(&axis));
    }
    const float reach = D3DXVec3Length(&half) * scale + kMargin;
    D3DXVECTOR3 centre, seen;
    D3DXVec3TransformCoord(&centre, &localCentre, &world);
    D3DXVec3TransformCoord(&seen, &centre, &m_pShadowCamera->m_View);
    // The rectangle is centred on the shadow camera's axis in its view space. With ortho width
    // 100, a centre with |x| up to 50 + reach passes.
    return std::fabs(seen.x) <= m_pShadowCamera->m_OrthoWidth * 0.5f + reach &&
           std::fabs(seen.y) <= m_pShadowCamera->m_OrthoHeight * 0.5f + reach;
}

void ProjectionDepthShadows::DrawCasters(const std::vector<RenderQueueObjectPart*>& casters)
{
    RenderQueue queue;
    queue.reserve(casters.size());
    // Null parts are dropped. Parts without geometry cannot be tested and are always kept.
    for (RenderQueueObjectPart* part : casters)
        if (part && (!part->m_pGeometry || CanReachTexture(*part->m_pGeometry)))
            queue.push_back(part);
    SortAndRenderQueue(queue);
}

bool ProjectionDepthShadows::RenderStaticDepth(IDirect3DDevice9* device, Camera* viewCamera)
{
    if (!m_pStaticDepthTarget) {
        m_pStaticDepthTarget = std::make_unique<CRenderToTexture>();
        // The static target takes the depth target's size. A failed creation is dropped, so the
        // next attempt starts afresh.
        if (!CreateTarget(*m_pStaticDepthTarget, device, DepthTarget().GetWidth(), DepthTarget().GetHeight())) {
            m_pStaticDepthTarget.reset();
            return false;
        }
    }
    if (FAILED(m_pStaticDepthTarget->BeginScene(true)))
        return false;
    // The frustum follows the shadow camera during the pass and is restored for the view camera
    // afterwards, before EndScene.
    m_pShadowCamera->UpdateFrustum();
    {
        // The callbacks run while the depth materials are still standing in, and they receive the
        // same depth materials for their own draws.
        const MaterialSwap swap(m_StaticCasters, m_pDepthMaterial.get(), m_pDepthSkinMaterial.get());
        DrawCasters(m_StaticCasters);
        for (const StaticDepthCallback& callback : m_StaticDepthCallbacks)
            callback(m_pDepthMaterial.get(), m_pDepthSkinMaterial.get());
    }
    if (viewCamera)
        viewCamera->UpdateFrustum();
    m_pStaticDepthTarget->EndScene();
    (void)device;
    return true;
}

void ProjectionDepthShadows::CompositeDepth(IDirect3DDevice9* device, CRenderToTexture& source)
{
    IDirect3DTexture9* texture = source.GetTexture();
    if (!texture)
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    helper->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    helper->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // A MIN blend with factors of one keeps the smaller of the static depth and the dynamic pass's
    // depth in each texel. Depth test and depth writes are off, so the full-target quad is never
    // rejected.
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_ZWRITEENABLE, FALSE}, {D3DRS_ZENABLE, FALSE}, {D3DRS_DEPTHBIAS, 0}, {D3DRS_FOGENABLE, FALSE},
        {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ONE}, {D3DRS_BLENDOP, D3DBLENDOP_MIN}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_TEXTUREFACTOR, 0xFF000000}};
    for (const auto& [state, value] : states)
        helper->SetRenderState(state, value);
    helper->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    helper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Colour comes from the texture. Alpha is the texture's alpha times the factor's alpha, which
    // 0xFF000000 sets to 1.
    helper->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    helper->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    helper->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    helper->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
        float u, v;
    };
    // Pre-transformed corners offset by half a pixel line texel centres up with pixel centres
    // under Direct3D 9's rules, so each source texel lands on one pixel.
    const float right = static_cast<float>(source.GetWidth()) - 0.5f;
    const float bottom = static_cast<float>(source.GetHeight()) - 0.5f;
    const Vertex quad[6] = {{-0.5f, -0.5f, 0, 1, 0x00FFFFFF, 0, 0}, {right, -0.5f, 0, 1, 0x00FFFFFF, 1, 0},
                            {-0.5f, bottom, 0, 1, 0x00FFFFFF, 0, 1}, {right, -0.5f, 0, 1, 0x00FFFFFF, 1, 0},
                            {right, bottom, 0, 1, 0x00FFFFFF, 1, 1}, {-0.5f, bottom, 0, 1, 0x00FFFFFF, 0, 1}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex));
    device->SetTexture(0, nullptr);
    helper->PopStates();
}

uint32_t ProjectionDepthShadows::TargetCount() const
{
    uint32_t count = 0;
    // Counts valid targets from the first; the first invalid one ends the count. The result is at
    // least 1 even when none is valid.
    while (count < m_DepthTargets.size() && m_DepthTargets[count].IsValid())
        ++count;
    return std::max(count, 1u);
}

CRenderToTexture& ProjectionDepthShadows::ReceiverTarget()
{
    const uint32_t count = TargetCount();
    // Receivers read DepthTarget when there are fewer than three targets or fewer than two passes.
    // With three, they read the target drawn in the pass before the latest; for example, m_Current
    // 0 gives index 2.
    if (count < 3 || m_PassesDrawn < 2)
        return DepthTarget();
    return m_DepthTargets[(m_Current + count - 1) % count];
}

void ProjectionDepthShadows::RenderDynamicDepth(IDirect3DDevice9* device, Camera* viewCamera)
{
    // The frame's receivers have read a target already: drawing into it now would wait until they
    // are rasterized, so the pass goes into the next one, the oldest.
    const uint32_t next = (m_Current + 1) % TargetCount();
    CRenderToTexture& target = m_DepthTargets[next];
    if (FAILED(target.BeginScene(true)))
        return;
    m_pShadowCamera->UpdateFrustum();
    const std::vector<RenderQueueObjectPart*>& casters = CastersWithMergeSource();
    {
        const MaterialSwap swap(casters, m_pDepthMaterial.get(), m_pDepthSkinMaterial.get());
        DrawCasters(casters);
    }
    // Static textures were drawn frames ago, so reading them costs no wait.
    if (m_bStaticDone && m_pStaticDepthTarget)
        CompositeDepth(device, *m_pStaticDepthTarget);
    if (m_pMergeSource && m_pMergeSource->m_bStaticDone && m_pMergeSource->m_pStaticDepthTarget)
        CompositeDepth(device, *m_pMergeSource->m_pStaticDepthTarget);
    if (viewCamera)
        viewCamera->UpdateFrustum();
    target.EndScene();
    // The target becomes current only after its EndScene. m_PassesDrawn stops at 2, which is the
    // only value ReceiverTarget checks.
    m_Current = next;
    m_PassesDrawn = std::min(m_PassesDrawn + 1, 2u);
}

const std::vector<RenderQueueObjectPart*>& ProjectionDepthShadows::CastersWithMergeSource()
{
    if (!m_pMergeSource)
        return m_DynamicCasters;
    // The merge source's moving casters are drawn here again rather than its texture merged in:
    // on a renderer on the processor, reading a target drawn moments before makes the frame wait
    // until it is rasterized, with all the work queued before it.
    m_MergedCasters.assign(m_DynamicCasters.begin(), m_DynamicCasters.end());
    // A part in both lists is drawn only once.
    const std::unordered_set<RenderQueueObjectPart*> own(m_DynamicCasters.begin(), m_DynamicCasters.end());
    for (RenderQueueObjectPart* part : m_pMergeSource->m_DynamicCasters)
        if (!own.count(part))
            m_MergedCasters.push_back(part);
    return m_MergedCasters;
}

void ProjectionDepthShadows::PointReceiversAtTexture()
{
    IDirect3DTexture9* texture = ReceiverTarget().GetTexture();
    // Materials are touched only when the texture pointer changes, or after a device loss even if
    // the pointer is the same.
    if (texture == m_pReceiversTexture && !m_bTextureLost)
        return;
    m_pReceiversTexture = texture;
    m_bTextureLost = false;
    for (auto& [material, binding] : m_Bindings)
        material->GetEffectState().GetProjectionMap().ShowTexture(texture);
}

void ProjectionDepthShadows::WriteVariables(ShadowVariableBinding& binding, Material* material, const float* matrix)
{
    using V = ShadowVariableBinding;
    auto& v = binding.variables;
    if (v[V::kMatrix])
        v[V::kMatrix]->SetMatrix(*reinterpret_cast<const D3DXMATRIX*>(matrix));
    WriteVector(v[V::kColor], m_ShadowColor[0], m_ShadowColor[1], m_ShadowColor[2], m_ShadowColor[3]);
    WriteVector(v[V::kColorAlt], m_ShadowColorAlt[0], m_ShadowColorAlt[1], m_ShadowColorAlt[2], m_ShadowColorAlt[3]);
    const auto bias = m_CustomDepthBiases.find(material);
    // A per-material override replaces the shared value, which goes in x with the other components
    // at 0.
    WriteVector(v[V::kDistanceBias], bias != m_CustomDepthBiases.end() ? bias->second : m_DistanceBias, 0, 0, 0);
    const auto threshold = m_CustomThresholds.find(material);
    WriteVector(v[V::kThreshold], threshold != m_CustomThresholds.end() ? threshold->second : m_ShadowThreshold, 0, 0, 0);
    // The blur strength fills x and y, and the distance-factor power fills z.
    WriteVector(v[V::kBlurStrength], m_BlurStrength, m_BlurStrength, m_BlurDistFactorPower, 0);
    WriteVector(v[V::kBlurSettings], m_BlurSettings[0], m_BlurSettings[1], m_BlurSettings[2], 0);
    WriteVector(v[V::kProjectionSize], m_ProjectionSize[0], m_ProjectionSize[1], 0, 0);
    const float w = static_cast<float>(DepthTarget().GetWidth()), h = static_cast<float>(DepthTarget().GetHeight());
    // The size and its reciprocal; for example, a width of 1024 gives 1024 and 0.0009765625.
    WriteVector(v[V::kTextureSize], w, h, 1.0f / w, 1.0f / h);
}

void ProjectionDepthShadows::RenderDepth(IDirect3DDevice9* device, Camera* viewCamera)
{
    // Nothing is drawn while disabled, or without a shadow camera or device.
    if (!m_bEnabled || !m_pShadowCamera || !device)
        return;
    if (viewCamera)
        viewCamera->UpdateView();
    m_pShadowCamera->UpdateView();
    m_ProjectionSize = ProjectionSize(DepthTarget().GetWidth(), DepthTarget().GetHeight(), m_pShadowCamera->m_OrthoWidth,
                                      m_pShadowCamera->m_OrthoHeight);

    // The static pass runs only when there is something static to draw. A failure is retried on
    // later frames, up to kStaticRetries times, before it is given up.
    if (!m_bStaticDone && (!m_StaticCasters.empty() || !m_StaticDepthCallbacks.empty())) {
        if (RenderStaticDepth(device, viewCamera)) {
            m_bStaticDone = true;
        } else if (++m_StaticFailures <= kStaticRetries) {
            LogPrintf(g_Log, "Depth shadows: the static depth pass failed, trying again next frame (%d of %d)\n",
                      m_StaticFailures, kStaticRetries);
        } else {
            // Given up: the frame goes on with the moving casters alone.
            m_bStaticDone = true;
            m_pStaticDepthTarget.reset();
            LogPrintf(g_Log, "Depth shadows: the static depth pass failed %d times; static casters stay out\n",
                      m_StaticFailures);
        }
    }
    // The dynamic pass runs every frame, whether or not the static pass succeeded.
    RenderDynamicDepth(device, viewCamera);
    PointReceiversAtTexture();

    D3DXMATRIX shadow;
    D3DXMatrixMultiply(&shadow, &m_pShadowCamera->m_View, &m_pShadowCamera->m_Projection);
    // View times projection, transposed for the shaders, computed once per frame for every bound
    // material.
    D3DXMatrixTranspose(&shadow, &shadow);
    for (auto& [material, binding] : m_Bindings) {
        // Binds again first, in case a material's technique has changed since the last frame.
        BindShadowVariables(binding, material);
        WriteVariables(binding, material, &shadow._11);
    }
}
