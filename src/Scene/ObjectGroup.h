#pragma once
// Merges the meshes of many small static geometry objects (matched by a whole-name pattern) into one
// world-space vertex buffer and one 32-bit index buffer per material, takes the source objects out
// of the scene, and draws each material group with a single call.
//
// The group vertex buffers live in the default pool; the group keeps their data and re-creates them
// at the next draw after a lost device.

#include "Utils/BufferManager.h"
#include "Utils/DeviceObject.h"
#include "platform/d3d9/D3D9.h"

#include <memory>
#include <string>
#include <vector>

class Material;
class Scene;

class ObjectGroup : public CDeviceObject {
public:
    struct Group {
        uint32_t IndexCount = 0;
        uint32_t VertexCount = 0;
        uint32_t FVF = 0;
        IDirect3DVertexBuffer9* pVertexBuffer = nullptr;
        std::shared_ptr<CManagedIndexBuffer> pIndexBuffer;
        Material* pMaterial = nullptr;
        std::vector<uint8_t> vertices;  // world space, kept for re-creating the buffer
    };

    ObjectGroup() = default;
    ~ObjectGroup() override;

    // Objects whose meshes do not share their group's vertex format are logged and left in the
    // scene, unmerged. A pattern that does not compile is logged and matches nothing.
    void Build(Scene* scene, const std::string& pattern);
    // Pass 0 of the given material, or of each group's own.
    void Render(Material* material = nullptr);
    std::vector<Material*> GetMaterials() const;
    void OnLostDevice() override;

    const std::vector<Group>& GetGroups() const { return m_Groups; }

private:
    bool CreateVertexBuffer(Group& group);

    std::vector<Group> m_Groups;
    IDirect3DDevice9* m_pDevice = nullptr;
};
