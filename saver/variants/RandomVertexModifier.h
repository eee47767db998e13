#pragma once
// Makes every vertex of a geometry object drift back and forth along each enabled axis between
// random targets on either side of its rest position, at random speeds, weighted by its distance
// from the object's local position (the farthest vertex moves fully, one at the position not at all).

#include "Scene/Object.h"

#include <cstdint>
#include <vector>

class RandomVertexModifier : public ObjectModifier {
public:
    // Amplitudes in position units, speeds in position units per millisecond; an axis that is off
    // keeps its rest coordinate.
    struct Settings {
        bool axis[3] = {false, false, false};
        float amplitudeMin[3] = {0, 0, 0};
        float amplitudeMax[3] = {0, 0, 0};
        float speedMin[3] = {0, 0, 0};
        float speedMax[3] = {0, 0, 0};
    };

    void SetSettings(const Settings& settings) { m_Settings = settings; }
    void Apply(Object* object) override;

    struct RestRecord {
        float x, y, z;
        float weight;
        float distance;
    };
    struct State {
        float target[3] = {0, 0, 0};
        uint32_t last[3] = {0, 0, 0};
        float speed[3] = {1.0f, 1.0f, 1.0f};
    };
    struct MeshData {
        std::vector<RestRecord> rest;
        std::vector<State> states;
    };
    const std::vector<MeshData>& GetMeshData() const { return m_Meshes; }

private:
    void Initialize(Object* object);

    Settings m_Settings;
    std::vector<MeshData> m_Meshes;
    bool m_bInitialized = false;
};
