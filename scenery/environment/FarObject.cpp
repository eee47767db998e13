/*
 * Draws a far object's meshes with blending on and depth testing off, under a projection that pins
 * their depth near the far end. ScopedFarProjection swaps the helper's projection for the far one
 * for the length of a scope and sets the saved one back when the scope ends. Render pushes the
 * render states before it draws and pops them after.
 */
#include "scenery/environment/FarObject.h"

#include "Scene/GeomObject.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/environment/FarProjection.h"

ScopedFarProjection::ScopedFarProjection()
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    m_Saved = *helper->GetTransform(D3DTS_PROJECTION);
    const D3DXMATRIX far = FarProjection(m_Saved);
    helper->SetTransform(D3DTS_PROJECTION, &far);
}

ScopedFarProjection::~ScopedFarProjection() { CGraphicsDevice::Instance()->SetTransform(D3DTS_PROJECTION, &m_Saved); }

void FarObject::PrepareSortKey()
{
    // A priority of 5 sorts as 99005, and the key is always 0.
    m_Priority = m_ObjectPriority + kPriorityBase;
    m_SortKey = 0.0f;
}

void FarObject::Render()
{
    if (!m_pObject)
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    if (m_bDisableClipPlanes)
        helper->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    {
        const ScopedFarProjection far;
        IDirect3DDevice9* device = helper->GetDevice();
        for (uint32_t i = 0; i < m_pObject->GetNumMeshes(); ++i)
            m_pObject->RenderMesh(device, i);
    }
    helper->PopStates();
}
