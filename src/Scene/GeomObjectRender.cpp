// Drawing a geometry object: its render-queue parts, the per-object render states, light culling
// and the debug drawing.

#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/DXUtil.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"

#include <cmath>
#include <cstring>
#include <map>

namespace {

// Ordinal of each shared Direct3D vertex buffer in first-seen order, for grouping opaque draws.
std::map<const void*, int32_t>& PartPriorityMap()
{
    // One map shared by every part for the program's life; ordinals only grow as new buffers
    // appear.
    static std::map<const void*, int32_t> map;
    return map;
}

}  // namespace

GeomObjectPart::GeomObjectPart(GeomObject* owner, uint32_t meshIndex, Mesh* mesh, bool alpha)
    : m_pOwner(owner), m_pMesh(mesh), m_MeshIndex(meshIndex), m_bAlpha(alpha)
{
    // These are starting values: PrepareSortKey later raises an opaque part's priority to 100000
    // plus its buffer's ordinal, while alpha parts keep 200000.
    m_Priority = alpha ? 200000 : 100000;
    m_pGeometry = this;
}

void GeomObjectPart::PrepareSortKey()
{
    float d = 0.0f;  // no camera yet: every part at distance 0
    if (g_pCurrentCamera) {
        const D3DXVECTOR3 delta = *g_pCurrentCamera->GetPosition() - *m_pOwner->GetPosition();
        d = D3DXVec3Length(&delta);
        // A NaN distance, from a NaN position, would make the sort order undefined, so it counts
        // as 0.
        if (std::isnan(d))
            d = 0.0f;
    }
    // The mesh index breaks ties between parts of one object: at distance 12.5, mesh 3 gets
    // 12.5003. For alpha parts the key is negated to -12.5003, which reverses their order relative
    // to opaque parts.
    m_SortKey = d + static_cast<float>(m_MeshIndex) * 0.0001f;
    if (m_bAlpha) {
        m_SortKey = -m_SortKey;
        return;
    }
    // An opaque part's priority is computed only once. Parts that bail out before the buffer
    // exists try again on the next call.
    if (m_bPriorityComputed)
        return;
    Mesh* mesh = m_pMesh;
    if (!mesh->m_VertexBuffer)
        return;
    const void* buffer = mesh->m_VertexBuffer->GetBuffer();
    if (!buffer)
        return;  // no device buffer yet: try again next frame
    auto& map = PartPriorityMap();
    // try_emplace stores map.size() only for a buffer not seen before. The first buffer gets 0 and
    // the second 1, and every part drawing from the second buffer gets priority 100001, so draws
    // that share a buffer group together.
    auto it = map.try_emplace(buffer, static_cast<int32_t>(map.size())).first;
    m_Priority = 100000 + it->second;
    m_bPriorityComputed = true;
}

void GeomObjectPart::Prefetch(int depth) const
{
    PrefetchDraw(m_pOwner, m_pMesh, depth);
}

// Depth 0 touches what the sort key needs, depth 1 what drawing reads, and any other depth the
// vertex and index buffer objects.
void GeomObjectPart::PrefetchDraw(const GeomObject* owner, const Mesh* mesh, int depth)
{
    if (depth == 0) {
        // The sort key reads the owner's position.
        __builtin_prefetch(&owner->m_WorldMatrix._41);
        return;
    }
    if (depth == 1) {
        // Drawing reads the world matrix, the owner's and the mesh's leading blocks (see their
        // headers) and the mesh's frustum cache.
        const auto* ownerBlock = reinterpret_cast<const char*>(&owner->m_Meshes);
        __builtin_prefetch(&owner->m_WorldMatrix);
        __builtin_prefetch(ownerBlock);
        __builtin_prefetch(ownerBlock + 64);  // the extra states' count
        __builtin_prefetch(mesh);
        __builtin_prefetch(&mesh->m_FrustumPlanesVersion);
        __builtin_prefetch(&mesh->m_FrustumWorld._44);
        return;
    }
    __builtin_prefetch(mesh->m_VertexBuffer.get());
    __builtin_prefetch(mesh->m_IndexBuffer.get());
}

// The opaque branch only turns blending and alpha testing off; it leaves the blend factors as they
// were.
void GeomObjectPart::SetBlendStates(bool alpha)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    if (alpha) {
        helper->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        helper->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    } else {
        helper->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        helper->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
}

void GeomObjectPart::Render()
{
    // Set before RenderMesh, so an object's own overrides, applied later in DrawPreparedMesh, take
    // precedence over these defaults.
    SetBlendStates(m_bAlpha);
    m_pOwner->RenderMesh(CGraphicsDevice::Instance()->GetDevice(), m_MeshIndex, m_pMesh);
}

// Only the first mesh's material decides; either the alpha slot or the diffuse-alpha slot is
// enough.
bool GeomObject::HasAlphaMaterial() const
{
    if (m_Meshes.empty() || !m_Meshes[0]->m_pMaterial)
        return false;
    MaterialEffect& effect = m_Meshes[0]->m_pMaterial->GetEffectState();
    return effect.GetSlot(MaterialEffect::kAlpha).present || effect.GetSlot(MaterialEffect::kDiffuseAlpha).present;
}

bool GeomObject::HasRenderStateOverrides() const
{
    // Depth write is not counted here; NeedsOwnStateLevel compares it with the device separately.
    return m_bAmbientOverride || m_bSrcBlendOverride || m_bDestBlendOverride || m_bFogColorOverride ||
           m_bAlphaTestOverride || m_bFogEnableOverride || m_bDepthBiasOverride || m_bAlphaBlendOverride ||
           m_bFogDensityOverride || !m_ExtraRenderStates.empty();
}

void GeomObject::ApplyRenderStateOverrides()
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // Depth write is set unconditionally, since a mismatch in depth write alone may be the reason
    // the state level was pushed.
    helper->SetRenderState(D3DRS_ZWRITEENABLE, m_ZWriteEnable);
    if (m_bAmbientOverride)
        helper->SetRenderState(D3DRS_AMBIENT, m_AmbientColor);
    if (m_bSrcBlendOverride)
        helper->SetRenderState(D3DRS_SRCBLEND, m_SrcBlend);
    if (m_bDestBlendOverride)
        helper->SetRenderState(D3DRS_DESTBLEND, m_DestBlend);
    if (m_bFogColorOverride)
        helper->SetRenderState(D3DRS_FOGCOLOR, m_FogColor);
    if (m_bAlphaTestOverride)
        helper->SetRenderState(D3DRS_ALPHATESTENABLE, m_AlphaTestEnable);
    if (m_bFogEnableOverride)
        helper->SetRenderState(D3DRS_FOGENABLE, m_bFogEnable ? 1 : 0);
    if (m_bDepthBiasOverride)
        helper->SetRenderState(D3DRS_DEPTHBIAS, m_DepthBias);
    if (m_bAlphaBlendOverride)
        helper->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlendEnable ? 1 : 0);
    // Direct3D takes float render states as their raw bits in a DWORD, so the float is passed
    // through FloatBits rather than converted.
    if (m_bFogDensityOverride)
        helper->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_FogDensity));
    // Extra states come last, so an entry for a state also covered above, such as D3DRS_SRCBLEND,
    // replaces the value set by its override flag.
    for (const auto& [state, value] : m_ExtraRenderStates)
        helper->SetRenderState(state, value);
}

void GeomObject::RenderMesh(IDirect3DDevice9* device, uint32_t meshIndex)
{
    // An index past the meshes draws only the debug overlay, if any flags are set.
    if (Mesh* mesh = GetMesh(meshIndex))
        RenderMesh(device, meshIndex, mesh);
    else
        DrawDebugOfUndrawn(meshIndex);
}

void GeomObject::DrawDebugOfUndrawn(uint32_t meshIndex)
{
    if (m_DebugFlags == 0)
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // The push and pop keep the world transform set for the debug drawing from leaking into later
    // draws.
    helper->PushStates();
    helper->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    DrawObjectDebug(meshIndex);
    helper->PopStates();
}

void GeomObject::RenderMesh(IDirect3DDevice9* device, uint32_t meshIndex, Mesh* mesh)
{
    if (PrepareMeshDraw(device, meshIndex, mesh))
        DrawPreparedMesh(device, meshIndex, mesh);
}

bool GeomObject::PrepareMeshDraw(IDirect3DDevice9* device, uint32_t meshIndex, Mesh* mesh)
{
    // Octree culling applies only to cullable objects. Hidden and octree-culled meshes still get
    // their debug drawing; frustum and occlusion culls get none.
    if (!m_bVisible || (m_bOctreeCulled && m_bOctreeCullable)) {
        DrawDebugOfUndrawn(meshIndex);
        return false;
    }
    // Set before the cull tests, so it stays pointing at this object even when the mesh is not
    // drawn.
    g_pCurrentGeomObject = this;
    CGraphicsDevice::Instance()->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    // Meshes without the cull test are always drawn. The occlusion test runs only for meshes
    // inside the frustum.
    if (mesh->m_bCullTest) {
        mesh->UpdateFrustumVisibility();
        if (!mesh->m_bInFrustum)
            return false;
        mesh->UpdateOcclusion(device);
        if (mesh->m_bOccluded)
            return false;
    }
    return true;
}

bool GeomObject::NeedsOwnStateLevel() const
{
    // An object level is needed only for states this object changes: the passes open their own,
    // and the lights are restored apart. Most objects change none, and then the level would hold
    // nothing to undo.
    return m_DebugFlags != 0 || HasRenderStateOverrides() ||
           CGraphicsDevice::Instance()->GetRenderState(D3DRS_ZWRITEENABLE) != m_ZWriteEnable;
}

void GeomObject::DrawPreparedMesh(IDirect3DDevice9* device, uint32_t meshIndex, Mesh* mesh)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // Decided before any state changes, because the depth-write comparison reads the current
    // device state.
    const bool ownLevel = NeedsOwnStateLevel();
    if (ownLevel) {
        helper->PushStates();
        ApplyRenderStateOverrides();
    }
    // Lights are switched off and restored outside the state stack, so they are restored whether
    // or not a level was pushed.
    std::vector<Light*> switchedOff;
    CullLights(switchedOff);
    mesh->Render(device);
    if (m_DebugFlags != 0)
        DrawObjectDebug(meshIndex);
    RestoreLights(switchedOff);
    if (ownLevel)
        helper->PopStates();
}

void GeomObject::DrawObjectDebug(uint32_t meshIndex)
{
    CDebugInfo* debug = CDebugInfo::Instance();
    // Every mesh's debug drawing is emitted on each call, whichever mesh index is passed.
    if (m_DebugFlags & kDebugMeshes)
        for (Mesh* mesh : m_Meshes)
            mesh->DrawDebug();
    const D3DXVECTOR3 position = *GetPosition();
    if (m_DebugFlags & kDebugAxes) {
        const DebugColor colors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        for (int axis = 0; axis < 3; ++axis) {
            // The first three rows of the world matrix are the object's axes. They are normalized
            // so that scale does not change the 30-unit line length: x is drawn red, y green and z
            // blue.
            D3DXVECTOR3 d(m_WorldMatrix(axis, 0), m_WorldMatrix(axis, 1), m_WorldMatrix(axis, 2));
            D3DXVec3Normalize(&d, &d);
            const D3DXVECTOR3 end = position + d * 30.0f;
            debug->AddLine({position.x, position.y, position.z}, {end.x, end.y, end.z}, colors[axis]);
        }
    }
    // Names are drawn only for mesh 0, so an object's name appears once however many meshes it
    // has.
    if (meshIndex == 0 && (m_DebugFlags & (kDebugName | kDebugOffscreenName))) {
        // Without a device the viewport stays all zero, so nothing counts as on screen and the
        // off-screen branch is skipped by its size check.
        D3DVIEWPORT9 viewport{};
        if (IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice())
            device->GetViewport(&viewport);
        const D3DXVECTOR3 s = DXUtil::ProjectToScreen(position);
        // s.z > 0 keeps only points in front of the camera; names of points behind it are not
        // drawn at all.
        const bool onScreen = s.x >= 0 && s.x < viewport.Width && s.y >= 0 && s.y < viewport.Height && s.z > 0;
        if (onScreen && (m_DebugFlags & kDebugName)) {
            debug->AddText(unsigned(s.x), unsigned(s.y), GetName().c_str(), {1, 1, 1, 1}, false);
        } else if (!onScreen && s.z > 0 && (m_DebugFlags & kDebugOffscreenName) && viewport.Width && viewport.Height) {
            // An off-screen name is clamped to the nearest edge: on a 1280-pixel-wide viewport, x
            // = -40 becomes 0 and x = 2000 becomes 1279.
            const float x = std::clamp(s.x, 0.0f, float(viewport.Width - 1));
            const float y = std::clamp(s.y, 0.0f, float(viewport.Height - 1));
            debug->AddText(unsigned(x), unsigned(y), GetName().c_str(), {1.0f, 0.7f, 0.7f, 1.0f}, false);
        }
    }
    if (m_DebugFlags & kDebugBox) {
        const D3DXVECTOR3& a = m_LocalBoundsMin;
        const D3DXVECTOR3& b = m_LocalBoundsMax;
        // Corners 0 to 3 go round the face at the minimum z and corners 4 to 7 the face at the
        // maximum z, in the same order.
        D3DXVECTOR3 c[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                            {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
        for (D3DXVECTOR3& corner : c)
            D3DXVec3TransformCoord(&corner, &corner, &m_WorldMatrix);
        // The edges are the four sides of the near face, the four connecting edges, then the four
        // sides of the far face.
        static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                          {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
        for (const auto& e : kEdges)
            debug->AddLine({c[e[0]].x, c[e[0]].y, c[e[0]].z}, {c[e[1]].x, c[e[1]].y, c[e[1]].z}, {1, 1, 1, 1});
    }
}
