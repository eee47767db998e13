#pragma once
// Displaces every vertex of a geometry object by three-dimensional Perlin noise that moves with
// time, optionally weighted by the vertex's distance from its mesh's origin and faded out with the
// camera's distance. Writes the system-memory copy of each mesh's vertex buffer.

#include "Scene/Object.h"
#include "Utils/Timer.h"

#include <vector>

class MaxNoiseModifier : public ObjectModifier {
public:
    MaxNoiseModifier();

    // A change of phase or falloff rebuilds the per-vertex records (from the captured rest
    // positions) on the next Apply; scale, frequency and strength take effect at once.
    void SetParameters(float scale, float frequency, float phase, const float strength[3], bool distanceFalloff);
    // Full effect up to near, none from far on (the vertices then stay where they are).
    void SetCameraFade(bool enabled, float nearDistance, float farDistance);
    void Apply(Object* object) override;

    struct VertexRecord {
        float x, y, z;
        float distance;
        float weight;
    };
    // Per mesh, for tests.
    const std::vector<std::vector<VertexRecord>>& GetRecords() const { return m_Records; }

private:
    void Initialize(Object* object);

    float m_Scale = 1.0f;
    float m_Frequency = 1.0f;
    float m_Phase = 0.0f;
    float m_Strength[3] = {0.0f, 0.0f, 0.0f};
    std::vector<std::vector<VertexRecord>> m_Records;
    std::vector<std::vector<D3DXVECTOR3>> m_RestPositions;
    bool m_bInitialized = false;
    bool m_bDistanceFalloff = false;
    float m_TimeAccumulator = 0.0f;
    CLocalTimer m_Timer;
    bool m_bCameraFade = false;
    float m_FadeNear = 0.0f;
    float m_FadeFar = 100.0f;
    float m_LastUpdateTime = 0.0f;
};
