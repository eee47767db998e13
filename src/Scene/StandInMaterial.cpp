#include "Scene/StandInMaterial.h"

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

CStandInMaterial::CStandInMaterial(GeomObject& object, uint32_t meshIndex, Material* standIn)
    : m_pObject(&object), m_MeshIndex(meshIndex)
{
    Mesh* mesh = object.GetMesh(meshIndex);
    if (!mesh) {
        m_pObject = nullptr;
        return;
    }
    m_pOwn = mesh->m_pMaterial;
    m_bOwnApplyFvf = mesh->m_bApplyFVF;
    object.SetMeshMaterial(meshIndex, standIn);
    if (!standIn)
        mesh->m_bApplyFVF = false;
}

CStandInMaterial::CStandInMaterial(CStandInMaterial&& other) noexcept
    : m_pObject(other.m_pObject), m_MeshIndex(other.m_MeshIndex), m_pOwn(other.m_pOwn),
      m_bOwnApplyFvf(other.m_bOwnApplyFvf)
{
    // Only the new owner restores.
    other.m_pObject = nullptr;
}

CStandInMaterial::~CStandInMaterial()
{
    if (!m_pObject)
        return;
    // A mesh that is gone by then is left alone.
    if (Mesh* mesh = m_pObject->GetMesh(m_MeshIndex)) {
        m_pObject->SetMeshMaterial(m_MeshIndex, m_pOwn);
        mesh->m_bApplyFVF = m_bOwnApplyFvf;
    }
}
