#pragma once
// One mesh of an object drawn with another material for a while (a depth pass, a plain clone in
// the water's reflection): the stand-in goes in when this is made and the material the mesh wore
// at that moment comes back when it goes, however the draws in between end. A null stand-in
// leaves the draw to the states the caller has set, the vertex format included.

#include <cstdint>

class GeomObject;
class Material;

class CStandInMaterial {
public:
    CStandInMaterial(GeomObject& object, uint32_t meshIndex, Material* standIn);
    ~CStandInMaterial();
    CStandInMaterial(CStandInMaterial&& other) noexcept;
    CStandInMaterial(const CStandInMaterial&) = delete;
    CStandInMaterial& operator=(const CStandInMaterial&) = delete;
    CStandInMaterial& operator=(CStandInMaterial&&) = delete;

private:
    GeomObject* m_pObject;
    uint32_t m_MeshIndex;
    Material* m_pOwn = nullptr;
    bool m_bOwnApplyFvf = true;
};
