/*
 * Builds one batch of camera-facing halo quads from scene marker objects, and holds the helpers
 * that fade lamp billboards by view angle. AddObjects copies each marker's world position into its
 * kind and reads the kind's tuning, then Build writes four vertices, six 32-bit indices and the
 * material for each halo. Render draws the whole batch in one indexed call. The vertices stay in
 * memory, so the default-pool vertex buffer can be dropped on a lost device and written again. The
 * group helpers collect billboards with their parents, link degree tuning keys to radian angles,
 * and turn the angle between a billboard's facing and its lamp's facing into a grey brightness.
 */
#include "scenery/environment/InstancedHalos.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"
#include "Scene/Scene.h"
#include "platform/system/Regex.h"
#include "scenery/environment/BatchBuffers.h"
#include "scenery/environment/PackedColor.h"
#include "Scene/TakenObjects.h"
#include "Utils/DXUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace environment {

namespace {

constexpr float kHaloDegreesToRadians = 0.017453292f;
constexpr const char* kHaloTexture = "Light_halo01.png";

}  // namespace

InstancedHalos::InstancedHalos() = default;

InstancedHalos::~InstancedHalos()
{
    // Drops the default-pool vertex buffer by the same path as a lost device, before the material
    // and the texture go.
    OnLostDevice();
    // The material only points at the texture: it goes first.
    m_pMaterial.reset();
    SetTexture(nullptr);
}

// Takes a reference on the new texture before releasing the old one, so passing the texture
// already held never drops its count to zero in between; null just releases the current one.
void InstancedHalos::SetTexture(IDirect3DTexture9* texture)
{
    if (texture)
        texture->AddRef();
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
}

void InstancedHalos::OnLostDevice() { ReleaseVertexBuffer(m_pVertexBuffer); }

// Sums the markers over all kinds: a kind with 3 positions and one with 5 give 8.
uint32_t InstancedHalos::HaloCount() const
{
    uint32_t count = 0;
    for (const auto& [name, kind] : m_Kinds)
        count += static_cast<uint32_t>(kind.positions.size());
    return count;
}

void InstancedHalos::AddObjects(Scene& scene, TuningControl& tuning, const std::string& prefix)
{
    // Group 1 is the kind: with prefix "Halo", a marker named "Halo_red_12" is filed under kind
    // "red".
    const std::regex pattern = platform::system::MakeRegex(prefix + "_(.*?)_[0-9]+");
    std::vector<GeomObject*> taken;
    for (const auto& [name, object] : scene.m_Objects) {
        std::smatch match;
        if (!object || !object->IsGeomObject() || !platform::system::RegexMatch(name, match, pattern))
            continue;
        // The first marker of a kind creates that kind; the position is copied here, so the marker
        // object is not needed after this loop.
        m_Kinds[match[1].str()].positions.push_back(*object->GetPosition());
        taken.push_back(static_cast<GeomObject*>(object));
    }
    // With no marker, no tuning is read, no texture is loaded, nothing is built and the scene
    // keeps its objects.
    if (taken.empty())
        return;

    // Every kind in the map gets its tuning, under keys such as "Halo.red.size"; a missing key is
    // made with 0, so an untuned kind has zero size and an all-zero colour.
    for (auto& [name, kind] : m_Kinds) {
        const std::string key = prefix + "." + name + ".";
        const char* channels[4] = {"color.r", "color.g", "color.b", "color.a"};
        for (int c = 0; c < 4; ++c)
            kind.color[c] = tuning.Get(key + channels[c], 0.0f);
        kind.shift = tuning.Get(key + "shift", 0.0f);
        kind.size = tuning.Get(key + "size", 0.0f);
        kind.unityDistance = tuning.Get(key + "unityDistance", 0.0f);
    }

    // A texture set earlier wins. Otherwise the file is loaded, and SetTexture's own reference is
    // the one kept once the load's reference is released. Without any texture, Build makes no
    // material and Render draws nothing.
    if (!m_pTexture) {
        if (IDirect3DTexture9* loaded = DXUtil::LoadTexture(kHaloTexture)) {
            SetTexture(loaded);
            loaded->Release();
        } else {
            LogPrintf(g_Log, "  halos: no picture %s, the instanced halos are not drawn\n", kHaloTexture);
        }
    }
    Build();
    // The markers are deleted only after the batch holds their positions.
    DeleteTakenObjects(scene, taken);
}

void InstancedHalos::Build()
{
    // The old material goes first; it stays null when there is no texture, which is what makes
    // Render skip.
    m_pMaterial.reset();
    if (m_pTexture) {
        m_pMaterial = std::make_unique<Material>();
        m_pMaterial->SetEffectNameTemplate("InstHalos");
        MaterialEffect& state = m_pMaterial->GetEffectState();
        state.GetDiffuseMap(MaterialEffect::kDiffuse).ShowTexture(m_pTexture);
        state.GetSlot(MaterialEffect::kDiffuse).present = true;
    }
    m_Vertices.clear();
    // The old buffer is released so that the one made at the end is built from the new vertices.
    ReleaseVertexBuffer(m_pVertexBuffer);
    const uint32_t count = HaloCount();
    m_Vertices.reserve(size_t(count) * 4);
    // All four vertices of a halo carry the marker's position and the kind's colour, size, shift
    // and unity distance. Only u and v differ, walking the corners in this order, so placing the
    // corners is left to the effect.
    static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& [name, kind] : m_Kinds) {
        const D3DCOLOR color = PackArgb(kind.color[0], kind.color[1], kind.color[2], kind.color[3]);
        for (const D3DXVECTOR3& at : kind.positions)
            for (const auto& corner : corners)
                m_Vertices.push_back({at.x, at.y, at.z, color, corner[0], corner[1], kind.size, kind.shift,
                                      kind.unityDistance});
    }
    // Six 32-bit indices per halo: 8 halos need 8 * 6 * 4 = 192 bytes.
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(count * 6 * 4, D3DFMT_INDEX32,
                                                                   D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, false, "Halos");
    auto* indices = reinterpret_cast<uint32_t*>(m_pIndexBuffer->Lock(true));
    for (uint32_t i = 0; i < count; ++i) {
        // Halo i uses vertices 4i to 4i+3 as two triangles that share the edge from corner 1 to
        // corner 3; for i = 2 that is 8, 11, 9 and 9, 11, 10.
        const uint32_t at[6] = {4 * i, 4 * i + 3, 4 * i + 1, 4 * i + 1, 4 * i + 3, 4 * i + 2};
        std::memcpy(indices + 6 * i, at, sizeof at);
    }
    CreateVertexBuffer();
}

// Called from Build and again before every draw; Render skips the draw when this returns false.
bool InstancedHalos::CreateVertexBuffer()
{
    // The layout comes from the effect's declaration; no FVF describes a 36-byte vertex.
    return CreateKeptVertexBuffer(m_pVertexBuffer, m_Vertices.data(),
                                  static_cast<uint32_t>(m_Vertices.size() * sizeof(HaloVertex)), 0);
}

void InstancedHalos::Render()
{
    // Each halo is four vertices and two triangles: 8 halos draw 32 vertices as 16 triangles.
    const uint32_t count = static_cast<uint32_t>(m_Vertices.size() / 4);
    if (count == 0 || !m_pMaterial || !CreateVertexBuffer())
        return;
    DrawBatch(*m_pMaterial, m_pVertexBuffer, sizeof(HaloVertex), *m_pIndexBuffer, count * 4, count * 2);
}

void AddHaloGroupObjects(HaloGroups& groups, const std::string& name, Scene& scene, const std::string& pattern)
{
    // The group is made on first use and objects are appended, so matching the same pattern twice
    // lists the objects twice.
    HaloGroup& group = groups[name];
    scene.MatchGeomObjects(pattern, [&group](GeomObject* object) {
        Object* parent = object->GetParent();
        // The second of the pair is null when there is no parent or the parent is not a geometry
        // object.
        group.objects.emplace_back(object, parent && parent->IsGeomObject() ? static_cast<GeomObject*>(parent) : nullptr);
    });
}

std::vector<TuningControl::CScopedLink> RegisterHaloGroupTuning(HaloGroups& groups, TuningControl& tuning,
                                                                const std::string& prefix)
{
    std::vector<TuningControl::CScopedLink> links;
    for (auto& [name, group] : groups) {
        const std::string start = prefix + "." + name + ".StartDisappearAngle";
        const std::string end = prefix + "." + name + ".EndDisappearAngle";
        // The keys are degrees: a missing one starts at the group's angle in degrees.
        tuning.Get(start, group.startDisappearAngle / kHaloDegreesToRadians);
        // Both Get calls only make sure the keys exist, and their results are unused; the default
        // end angle of 1.5707964 radians becomes a key of 90.
        tuning.Get(end, group.endDisappearAngle / kHaloDegreesToRadians);
        // The callback keeps a pointer into the map. Map nodes do not move on insertion, but the
        // groups must outlive the returned links.
        HaloGroup* linked = &group;
        links.emplace_back(tuning.AddParameterLink2(start, end, [linked](float startDegrees, float endDegrees) {
            linked->startDisappearAngle = startDegrees * kHaloDegreesToRadians;
            linked->endDisappearAngle = endDegrees * kHaloDegreesToRadians;
        }));
    }
    return links;
}

D3DCOLOR HaloFadeColorOfDot(float facingDotLamp, float startAngle, float endAngle)
{
    // Rounding can push the dot of two unit vectors past 1; acos would give NaN and a dark halo.
    const float angle = std::acos(std::clamp(facingDotLamp, -1.0f, 1.0f));
    // With start 0 and end pi/2, a dot of 0.7071 gives an angle of pi/4 and f = 0.5. An angle
    // below start gives f = 0 (full level), and one past end gives f above 1 and a black halo.
    const float f = std::max(0.0f, (angle - startAngle) / (endAngle - startAngle));
    const uint32_t level = f > 1.0f ? 0 : ColorByte(1.0f - f);
    // A level L gives red, green and blue all equal to L, with alpha 255.
    return 0xFF000000u | (level << 16) | (level << 8) | level;
}

D3DCOLOR HaloFadeColor(const D3DXMATRIX& billboard, const D3DXMATRIX& lamp, float startAngle, float endAngle)
{
    // Maps a matrix's local up axis through its inverse transpose, as is done for normals, so that
    // non-uniform scale does not tilt it. The result is normalised, so the dot of two of them is
    // the cosine of their angle.
    auto facing = [](const D3DXMATRIX& m) {
        D3DXMATRIX inverse, normalMatrix;
        D3DXMatrixInverse(&inverse, nullptr, &m);
        D3DXMatrixTranspose(&normalMatrix, &inverse);
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXVECTOR3 out;
        D3DXVec3TransformNormal(&out, &up, &normalMatrix);
        D3DXVec3Normalize(&out, &out);
        return out;
    };
    const D3DXVECTOR3 a = facing(billboard), b = facing(lamp);
    return HaloFadeColorOfDot(a.x * b.x + a.y * b.y + a.z * b.z, startAngle, endAngle);
}

}  // namespace environment
