#pragma once
// Distant trees and hills as flat cards. Every scene object whose whole name matches a pattern is
// merged, per material, into one impostor set (one vertex buffer, one index buffer, one draw); the
// effect "InstImpostor" turns each card to the eye about the vertical (+Z) axis. The matched objects
// leave the scene.
//
// Sets are ordered by material name, so every run builds and draws them alike. Each set keeps its
// vertices: the default-pool buffer goes with a lost device and is written again at the next draw.

#include "Utils/BufferManager.h"
#include "Utils/DeviceObject.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class Material;
class Scene;

namespace environment {

// One corner of a card; the layout the effect "InstImpostor" declares (28 bytes).
struct ImpostorVertex {
    float x, y, z;            // the card's centre (its object's world position)
    float u, v;
    float offsetX, offsetZ;   // the corner's local x and z, scaled by the object's world scale
};
static_assert(sizeof(ImpostorVertex) == 28);

class ImpostorSet : public CDeviceObject {
public:
    // The meshes (object, mesh index) of one material, in order.
    ImpostorSet(Material& material, const std::vector<std::pair<GeomObject*, uint32_t>>& meshes);
    ~ImpostorSet() override;
    ImpostorSet(const ImpostorSet&) = delete;
    ImpostorSet& operator=(const ImpostorSet&) = delete;

    // Draws the set with the device's current view and projection, cut out at the material's alpha
    // reference (127 when the material has none).
    void Render();
    void OnLostDevice() override;

    uint32_t m_IndexCount = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_InstanceCount = 0;
    std::vector<ImpostorVertex> m_Vertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    IDirect3DVertexBuffer9* m_pVertexBuffer = nullptr;
    // The effect "InstImpostor" over the set's material (its diffuse map and alpha reference).
    std::unique_ptr<Material> m_pMaterial;
    std::string m_MaterialName;

private:
    bool CreateVertexBuffer();
};

class InstancedImpostors {
public:
    // Builds the sets of the objects whose whole name matches; hides and deletes those objects.
    void AddObjects(Scene& scene, const std::string& pattern);
    void Render();

    std::vector<std::unique_ptr<ImpostorSet>> m_Sets;
};

}  // namespace environment
