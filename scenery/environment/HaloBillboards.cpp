/*
 * Batches additive four-vertex halo billboards into shared vertex and index buffers. Add checks a
 * billboard's shape and blend, copies its corners, uvs and six indices, and files it under a run.
 * A run groups billboards that share one source material, alpha flag and blend states, and draws
 * with a batched copy of that material. Render walks a render queue: member parts that would show
 * are written into the buffers in world space, run by run, and drawn with one call per run. Every
 * other part is sorted and rendered through SortAndRenderQueue.
 */
#include "scenery/environment/HaloBillboards.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace environment {

namespace {

constexpr DWORD kVertexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// For example, 150 quads grow the buffers from 64 to 128 to 256.
constexpr uint32_t kFirstCapacity = 64;  // quads; the buffers double when more are drawn

// What the halo fading left: full brightness for a billboard it never reached.
D3DCOLOR Brightness(const GeomObject& billboard)
{
    const auto found = billboard.m_ExtraRenderStates.find(D3DRS_TEXTUREFACTOR);
    // The value is used whole as each vertex's diffuse colour, and only its RGB bits decide
    // whether Render skips the billboard.
    return found == billboard.m_ExtraRenderStates.end() ? 0xFFFFFFFFu : static_cast<D3DCOLOR>(found->second);
}

// Two billboards draw in one run when every state their lone draws would set is the same.
bool SameBlend(const GeomObject& a, const GeomObject& b)
{
    return a.m_ZWriteEnable == b.m_ZWriteEnable && a.m_bAlphaBlendOverride == b.m_bAlphaBlendOverride &&
           a.m_bAlphaBlendEnable == b.m_bAlphaBlendEnable && a.m_bSrcBlendOverride == b.m_bSrcBlendOverride &&
           a.m_SrcBlend == b.m_SrcBlend && a.m_bDestBlendOverride == b.m_bDestBlendOverride &&
           a.m_DestBlend == b.m_DestBlend && a.m_bAlphaTestOverride == b.m_bAlphaTestOverride &&
           a.m_AlphaTestEnable == b.m_AlphaTestEnable && a.m_bFogEnableOverride == b.m_bFogEnableOverride &&
           a.m_bFogEnable == b.m_bFogEnable && a.m_bDepthBiasOverride == b.m_bDepthBiasOverride &&
           a.m_DepthBias == b.m_DepthBias;
}

// The states SameBlend compares, as the billboard's lone draw sets them.
void ApplyBlend(const GeomObject& billboard)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // Z writes are always set. Every other state is set only when the billboard overrides it, so a
    // state it leaves alone keeps what SetBlendStates put there.
    helper->SetRenderState(D3DRS_ZWRITEENABLE, billboard.m_ZWriteEnable);
    const std::pair<bool, std::pair<D3DRENDERSTATETYPE, DWORD>> overrides[] = {
        {billboard.m_bAlphaBlendOverride, {D3DRS_ALPHABLENDENABLE, billboard.m_bAlphaBlendEnable ? 1u : 0u}},
        {billboard.m_bSrcBlendOverride, {D3DRS_SRCBLEND, billboard.m_SrcBlend}},
        {billboard.m_bDestBlendOverride, {D3DRS_DESTBLEND, billboard.m_DestBlend}},
        {billboard.m_bAlphaTestOverride, {D3DRS_ALPHATESTENABLE, billboard.m_AlphaTestEnable}},
        {billboard.m_bFogEnableOverride, {D3DRS_FOGENABLE, billboard.m_bFogEnable ? 1u : 0u}},
        {billboard.m_bDepthBiasOverride, {D3DRS_DEPTHBIAS, billboard.m_DepthBias}}};
    for (const auto& [set, state] : overrides)
        if (set)
            helper->SetRenderState(state.first, state.second);
}

}  // namespace

HaloBillboards::HaloBillboards() = default;
HaloBillboards::~HaloBillboards() = default;

bool HaloBillboards::Add(GeomObject* billboard, TuningControl& tuning, const std::string& prefix)
{
    // Only a single-mesh, single-part billboard without debug flags is taken; a refused one is
    // later rendered with the parts left alone.
    if (!billboard || billboard->GetNumMeshes() != 1 || billboard->GetPartCount() != 1 || billboard->m_DebugFlags != 0)
        return false;
    // Added light sums up in any order: only such billboards may leave the list's distance order.
    if (!billboard->m_bDestBlendOverride || billboard->m_DestBlend != D3DBLEND_ONE)
        return false;
    Mesh* mesh = billboard->GetMesh(0);
    Material* material = mesh ? mesh->GetMaterial() : nullptr;
    if (!material || mesh->m_NumVertices != 4 || mesh->m_NumTriangles != 2 || !mesh->m_IndexBuffer)
        return false;
    Member member{};
    member.object = billboard;
    struct Corner {
        float x, y, z, u, v;
    } corners[4];
    // Corners and uvs are copied in object space. Render moves them into world space each frame
    // with the object's current matrix.
    mesh->CopyVertices(corners, sizeof corners, D3DFVF_XYZ | D3DFVF_TEX1);
    for (int i = 0; i < 4; ++i) {
        member.corners[i] = {corners[i].x, corners[i].y, corners[i].z};
        member.uv[i] = {corners[i].u, corners[i].v};
    }
    CManagedIndexBuffer& indices = *mesh->m_IndexBuffer;
    const uint8_t* bytes = indices.Lock(false);
    // Any format other than 16-bit is read as 32-bit, and the six indices need 12 or 24 bytes.
    const bool wide = indices.GetFormat() != D3DFMT_INDEX16;
    if (indices.GetSize() < (wide ? 24u : 12u))
        return false;
    for (int i = 0; i < 6; ++i) {
        uint32_t index = 0;
        if (wide)
            std::memcpy(&index, bytes + 4 * i, 4);
        else
            index = uint32_t{bytes[2 * i]} | uint32_t{bytes[2 * i + 1]} << 8;
        if (index > 3)
            return false;
        member.indices[i] = static_cast<uint16_t>(index);
    }
    member.run = FindRun(material, billboard, mesh->m_bHasAlpha, tuning, prefix);
    // The part maps to the member's index, which is the vector's size before the push. A billboard
    // added twice maps to its later member.
    m_MemberOfPart[billboard->GetPart(0)] = m_Members.size();
    m_Members.push_back(member);
    return true;
}

size_t HaloBillboards::FindRun(const Material* source, GeomObject* billboard, bool alpha, TuningControl& tuning,
                               const std::string& prefix)
{
    for (size_t i = 0; i < m_Runs.size(); ++i)
        if (m_Runs[i].source == source && m_Runs[i].alpha == alpha && SameBlend(*m_Runs[i].states, *billboard))
            return i;
    Run run;
    // The run owns a copy of the source material, named with "_Batched" and switched to the
    // batched halo effect. Tuning is registered under the prefix only when that effect yields a
    // technique.
    run.material = std::make_unique<Material>(*source, source->GetName() + "_Batched");
    run.material->SetEffectNameTemplate("Halo_MatDiffMix_Batched");
    if (run.material->GetTechnique())
        run.material->RegisterTuning(tuning, prefix);
    run.source = source;
    run.states = billboard;
    run.alpha = alpha;
    m_Runs.push_back(std::move(run));
    // m_Drawn grows with m_Runs, so m_Drawn[i] always lists run i's members for the frame.
    m_Drawn.emplace_back();
    return m_Runs.size() - 1;
}

bool HaloBillboards::Reserve(uint32_t quads)
{
    if (quads <= m_Capacity && m_pVertices && m_pIndices)
        return true;
    uint32_t capacity = std::max(m_Capacity, kFirstCapacity);
    while (capacity < quads)
        capacity *= 2;
    m_pVertices = CVertexBufferManager::Instance()->CreateBuffer(capacity * 4 * sizeof(HaloBillboardVertex), kVertexFvf,
                                                                 D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                                 "HaloBillboards");
    m_pIndices = CIndexBufferManager::Instance()->CreateBuffer(capacity * 6 * sizeof(uint16_t), D3DFMT_INDEX16,
                                                               D3DUSAGE_WRITEONLY, false, "HaloBillboards");
    // When either buffer fails, the capacity reads 0, so the next call tries to create both again.
    m_Capacity = m_pVertices && m_pIndices ? capacity : 0;
    return m_Capacity != 0;
}

void HaloBillboards::Render(const RenderQueue& list)
{
    m_Alone.clear();
    for (auto& drawn : m_Drawn)
        drawn.clear();
    uint32_t quads = 0;
    for (RenderQueueObjectPart* part : list) {
        const auto found = m_MemberOfPart.find(part);
        if (found == m_MemberOfPart.end()) {
            m_Alone.push_back(part);
            continue;
        }
        const Member& member = m_Members[found->second];
        const GeomObject& object = *member.object;
        // Hidden, culled, or faded to black: a lone draw would add nothing either.
        if (!object.m_bVisible || (object.m_bOctreeCulled && object.m_bOctreeCullable) ||
            (Brightness(object) & 0xFFFFFF) == 0)
            continue;
        // Members keep the queue's order within their run.
        m_Drawn[member.run].push_back(found->second);
        ++quads;
    }
    if (quads > 0 && Reserve(quads)) {
        auto* vertices = reinterpret_cast<HaloBillboardVertex*>(m_pVertices->Lock(true));
        auto* indices = reinterpret_cast<uint16_t*>(m_pIndices->Lock(true));
        uint32_t quad = 0;
        for (size_t r = 0; r < m_Runs.size(); ++r) {
            // Runs are written back to back. For example, run A with 2 quads gets first 0 and
            // count 2, and run B with 3 gets first 2 and count 3. B's last quad then takes
            // vertices 16..19 and index entries 24..29.
            m_Runs[r].first = quad;
            for (size_t index : m_Drawn[r]) {
                const Member& member = m_Members[index];
                const D3DCOLOR brightness = Brightness(*member.object);
                for (int i = 0; i < 4; ++i) {
                    D3DXVECTOR3 world;
                    D3DXVec3TransformCoord(&world, &member.corners[i], &member.object->m_WorldMatrix);
                    vertices[4 * quad + i] = {world.x, world.y, world.z, brightness, member.uv[i][0], member.uv[i][1]};
                }
                for (int i = 0; i < 6; ++i)
                    indices[6 * quad + i] = static_cast<uint16_t>(4 * quad + member.indices[i]);
                ++quad;
            }
            m_Runs[r].count = quad - m_Runs[r].first;
        }
        for (const Run& run : m_Runs)
            if (run.count > 0)
                DrawRun(run);
    }
    // The batched runs draw before the parts left alone, which are sorted among themselves.
    if (!m_Alone.empty())
        SortAndRenderQueue(m_Alone);
}

void HaloBillboards::DrawRun(const Run& run)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();
    IDirect3DVertexBuffer9* vertices = m_pVertices->GetBuffer();
    IDirect3DIndexBuffer9* indices = m_pIndices->GetBuffer();
    if (!device || !vertices || !indices)
        return;
    helper->PushStates();
    // The states a lone draw of the run's billboards sets: the part's blend, then the object's
    // overrides; the brightness is in the vertices.
    GeomObjectPart::SetBlendStates(run.alpha);
    ApplyBlend(*run.states);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    helper->SetTransform(D3DTS_WORLD, &identity);
    if (SUCCEEDED(run.material->BeginPass(device, 0))) {
        device->SetStreamSource(0, vertices, m_pVertices->GetOffset(), sizeof(HaloBillboardVertex));
        device->SetIndices(indices);
        // The vertex range spans the whole buffer. The start index adds six per earlier quad to
        // the start given by StartIndexOf.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_Capacity * 4, StartIndexOf(*m_pIndices) + run.first * 6,
                                     run.count * 2);
        // A run counts as one mesh in the statistics, however many billboards it holds.
        ++g_MeshDrawStatistics.meshes;
        g_MeshDrawStatistics.primitives += run.count * 2;
    }
    helper->PopStates();
}

}  // namespace environment
