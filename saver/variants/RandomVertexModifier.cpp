/*
 * Animates a geometry object's vertices in place in its vertex buffers. The first Apply records
 * each vertex's rest position and a weight from its distance to the object's local position. Each
 * later Apply moves every enabled coordinate toward its current target, at its current speed, for
 * the milliseconds elapsed since that coordinate's last update. On reaching the target, it picks a
 * random amplitude and speed for the opposite side. Targets and speeds are scaled by the weight,
 * and all instances read one shared timer.
 */
#include "saver/variants/RandomVertexModifier.h"

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/FastSqrt.h"
#include "Utils/Timer.h"
#include "platform/system/CrtRand.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr float kRandScale = 3.0518509e-05f;  // 1 / 32767

// Every instance reads one timer, made on the first Apply of any.
CLocalTimer& SharedTimer()
{
    static const std::unique_ptr<CLocalTimer> timer = std::make_unique<CLocalTimer>(GetGlobalTimer());
    return *timer;
}

float Sign(float v)
{
    // Zero counts as positive. A fresh state with target 0 therefore moves in the positive
    // direction on its first update.
    return v < 0.0f ? -1.0f : 1.0f;
}

}  // namespace

void RandomVertexModifier::Initialize(Object* object)
{
    auto* geom = static_cast<GeomObject*>(object);
    m_bInitialized = true;
    const D3DXVECTOR3 origin = *object->GetLocalPosition();
    for (uint32_t i = 0; i < geom->GetNumMeshes(); ++i) {
        Mesh* mesh = geom->GetMesh(i);
        // A mesh whose buffer cannot be locked still gets an empty entry, so m_Meshes indices keep
        // matching the object's mesh indices.
        MeshData& meshData = m_Meshes.emplace_back();
        const uint8_t* data = mesh->m_VertexBuffer ? mesh->m_VertexBuffer->Lock(false) : nullptr;
        if (!data)
            continue;
        // largest ends as the farthest vertex's distance and divides every weight: distances 0, 5
        // and 10 give weights 0, 0.5 and 1.
        float largest = 0.0f;
        for (uint32_t j = 0; j < mesh->m_NumVertices; ++j) {
            D3DXVECTOR3 p;
            // Only the first three floats of each stride-sized vertex are read as its position.
            std::memcpy(&p, data + size_t(j) * mesh->m_Stride, sizeof p);
            const D3DXVECTOR3 offset = p - origin;
            const float squared = D3DXVec3Dot(&offset, &offset);
            const float distance = squared > 0.0f ? FastSqrt(squared) : 0.0f;
            largest = std::max(largest, distance);
            meshData.rest.push_back({p.x, p.y, p.z, 0.0f, distance});
        }
        // One state per recorded vertex, each starting with target 0 and speed 1.
        meshData.states.resize(meshData.rest.size());
        // All vertices at the position: no vertex has anywhere to drift, all stay at rest.
        for (RestRecord& record : meshData.rest)
            record.weight = largest > 0.0f ? record.distance / largest : 0.0f;
    }
}

void RandomVertexModifier::Apply(Object* object)
{
    // Anything that is not a geometry object is left alone.
    if (!object || object->GetType() != Object::kGeomObject)
        return;
    // Rest data comes from the buffers as first seen. The bounds checks below only keep a later
    // change in mesh or vertex count from indexing past either side.
    if (!m_bInitialized)
        Initialize(object);
    float amplitudeRange[3], speedRange[3];
    for (int k = 0; k < 3; ++k) {
        // Each range is max minus min, so a random factor from 0 to 1 maps onto min..max.
        amplitudeRange[k] = m_Settings.amplitudeMax[k] - m_Settings.amplitudeMin[k];
        speedRange[k] = m_Settings.speedMax[k] - m_Settings.speedMin[k];
    }
    auto* geom = static_cast<GeomObject*>(object);
    for (uint32_t i = 0; i < geom->GetNumMeshes() && i < m_Meshes.size(); ++i) {
        Mesh* mesh = geom->GetMesh(i);
        MeshData& meshData = m_Meshes[i];
        uint8_t* data = mesh->m_VertexBuffer ? mesh->m_VertexBuffer->Lock(true) : nullptr;
        if (!data)
            continue;
        // Time in whole milliseconds, read once per mesh.
        const auto now = static_cast<uint32_t>(SharedTimer().GetTime() * 1000.0);
        for (uint32_t j = 0; j < mesh->m_NumVertices && j < meshData.rest.size(); ++j) {
            const RestRecord& rest = meshData.rest[j];
            State& s = meshData.states[j];
            float* position = reinterpret_cast<float*>(data + size_t(j) * mesh->m_Stride);
            const float restAt[3] = {rest.x, rest.y, rest.z};
            for (int k = 0; k < 3; ++k) {
                if (!m_Settings.axis[k])
                    continue;
                float p;
                std::memcpy(&p, position + k, sizeof p);
                // Elapsed milliseconds times the signed speed: heading for target +2 at speed
                // 0.01, a coordinate moves 0.5 in 50 ms.
                p += static_cast<float>(now - s.last[k]) * Sign(s.target[k]) * s.speed[k];
                s.last[k] = now;
                // The target is passed when the remaining offset to rest plus target has the
                // opposite sign from the target. The first update after Initialize with target 0
                // always lands here: it snaps to rest and picks a negative target.
                if (Sign(s.target[k] + restAt[k] - p) != Sign(s.target[k])) {
                    // Reached or passed the target: settle there and head for a new one on the other side.
                    p = restAt[k] + s.target[k];
                    const float side = s.target[k] < 0.0f ? 1.0f : -1.0f;
                    const float amplitude = platform::system::CrtRand() * kRandScale * amplitudeRange[k] +
                                            m_Settings.amplitudeMin[k];
                    // Amplitude and speed are both multiplied by the weight. A vertex at the local
                    // position gets target 0 and speed 0, and never moves.
                    s.target[k] = amplitude * side * rest.weight;
                    const float speed =
                        platform::system::CrtRand() * kRandScale * speedRange[k] + m_Settings.speedMin[k];
                    s.speed[k] = speed * rest.weight;
                }
                std::memcpy(position + k, &p, sizeof p);
            }
        }
    }
}
