/*
 * Animates a geometry object's vertices with Perlin noise. Initialize captures each mesh's rest
 * positions once and builds per-vertex records, with an optional squared distance weight. On each
 * new timer value, Apply advances the noise time by elapsed time times frequency and works out a
 * camera fade. It then writes rest position plus weighted noise into every vertex. SetParameters
 * makes Initialize run again when phase or falloff change.
 */
#include "saver/variants/MaxNoiseModifier.h"

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MaxNoiseModifier::MaxNoiseModifier() : m_Timer(GetGlobalTimer()) {}

void MaxNoiseModifier::SetParameters(float scale, float frequency, float phase, const float strength[3],
                                     bool distanceFalloff)
{
    // A NaN on either side compares unequal, so it also rebuilds.
    if (!(phase == m_Phase) || distanceFalloff != m_bDistanceFalloff)
        m_bInitialized = false;
    m_Scale = scale;
    m_Frequency = frequency;
    m_Phase = phase;
    for (int k = 0; k < 3; ++k)
        m_Strength[k] = strength[k];
    m_bDistanceFalloff = distanceFalloff;
}

void MaxNoiseModifier::SetCameraFade(bool enabled, float nearDistance, float farDistance)
{
    m_bCameraFade = enabled;
    m_FadeNear = nearDistance;
    m_FadeFar = farDistance;
}

void MaxNoiseModifier::Initialize(Object* object)
{
    // Initialize is only called from Apply, after its type check, so the cast holds.
    auto* geom = static_cast<GeomObject*>(object);
    m_bInitialized = true;
    m_Records.clear();
    for (uint32_t i = 0; i < geom->GetNumMeshes(); ++i) {
        Mesh* mesh = geom->GetMesh(i);
        m_Records.emplace_back();
        // Rest positions are taken once: later rebuilds must not take displaced vertices for rest.
        if (m_RestPositions.size() <= i) {
            m_RestPositions.emplace_back();
            if (mesh->m_VertexBuffer) {
                mesh->SetVertexBufferUsage(mesh->m_VertexBuffer->GetUsage() | D3DUSAGE_DYNAMIC);
                const uint8_t* data = mesh->m_VertexBuffer->Lock(false);
                for (uint32_t j = 0; data && j < mesh->m_NumVertices; ++j) {
                    D3DXVECTOR3 p;
                    std::memcpy(&p, data + size_t(j) * mesh->m_Stride, sizeof p);
                    m_RestPositions[i].push_back(p);
                }
            }
        }
        std::vector<VertexRecord>& records = m_Records[i];
        // Starts at the lowest finite float so that any distance replaces it.
        float largest = -3.4028235e38f;
        for (const D3DXVECTOR3& p : m_RestPositions[i]) {
            VertexRecord record{p.x, p.y, p.z, 0.0f, 0.0f};
            if (m_bDistanceFalloff) {
                record.distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                largest = std::max(largest, record.distance);
            }
            records.push_back(record);
        }
        if (m_bDistanceFalloff) {
            // A mesh whose vertices all sit at its origin has nothing to fall off from: it stays still.
            for (VertexRecord& record : records) {
                const float ratio = largest > 0.0f ? record.distance / largest : 0.0f;
                // The weight is the squared ratio: a vertex at distance 5 in a mesh whose farthest
                // vertex is at 10 gets 0.25, and the farthest vertex gets 1.
                record.weight = ratio * ratio;
            }
        }
    }
}

void MaxNoiseModifier::Apply(Object* object)
{
    if (!object || object->GetType() != Object::kGeomObject)
        return;
    if (!m_bInitialized)
        Initialize(object);
    const float now = static_cast<float>(m_Timer.GetTime());
    // A time equal to the last one within the float epsilon means no new frame, so the vertices
    // keep their last displacement.
    if (std::fabs(m_LastUpdateTime - now) < 1.1920929e-7f)
        return;
    // Frequency scales the elapsed time that is added, so changing it alters the speed without
    // making the noise jump.
    m_TimeAccumulator += m_Timer.GetElapsedTime() * m_Frequency;
    m_LastUpdateTime = now;

    float fade = 1.0f;
    if (m_bCameraFade) {
        // Without the camera no distance can be measured, so nothing is written this time.
        if (!g_pBillboardCamera)
            return;
        const D3DXVECTOR3 offset = *object->GetPosition() - *g_pBillboardCamera->GetPosition();
        const float distance = D3DXVec3Length(&offset);
        if (distance > m_FadeNear) {
            if (distance >= m_FadeFar)
                return;
            // The fade is linear between near and far: near 10, far 30 and distance 20 give 0.5.
            fade = (m_FadeFar - distance) / (m_FadeFar - m_FadeNear);
        }
    }

    auto* geom = static_cast<GeomObject*>(object);
    const float w = m_Phase + m_TimeAccumulator;
    for (uint32_t i = 0; i < geom->GetNumMeshes() && i < m_Records.size(); ++i) {
        Mesh* mesh = geom->GetMesh(i);
        if (!mesh->m_VertexBuffer)
            continue;
        uint8_t* data = mesh->m_VertexBuffer->Lock(true);
        const std::vector<VertexRecord>& records = m_Records[i];
        for (uint32_t j = 0; data && j < mesh->m_NumVertices && j < records.size(); ++j) {
            const VertexRecord& r = records[j];
            const float x = m_Scale * r.x, y = m_Scale * r.y, z = m_Scale * r.z;
            // Each axis uses the noise of the other two scaled coordinates plus time, so x moves
            // with y and z.
            float d[3] = {PerlinNoise3D(y, z, w) * m_Strength[0], PerlinNoise3D(x, z, w) * m_Strength[1],
                          PerlinNoise3D(x, y, w) * m_Strength[2]};
            for (float& v : d) {
                if (m_bDistanceFalloff)
                    v *= r.weight;
                v *= fade;
            }
            const float position[3] = {r.x + d[0], r.y + d[1], r.z + d[2]};
            // Only the first three floats of each vertex, its position, are overwritten.
            std::memcpy(data + size_t(j) * mesh->m_Stride, position, sizeof position);
        }
    }
}
