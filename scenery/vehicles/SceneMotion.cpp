/*
 * Keeps moved scene objects out of the static set, replaces local matrices, tests cube visibility
 * and strips modifiers from an object's lists. SetLocalMatrix writes the matrix and then calls
 * MakeDynamic, which clears the static flag on the object and, through ForEachDescendant, on its
 * descendants, removing each geometry object from its octree manager.
 */
#include "scenery/vehicles/SceneMotion.h"

#include "Scene/GeomObject.h"
#include "Scene/Octree.h"
#include "Utils/Frustum.h"

#include <algorithm>

namespace {

void LeaveStaticSet(Object* object)
{
    if (object->GetType() != Object::kGeomObject)
        return;
    auto* geom = static_cast<GeomObject*>(object);
    // Objects that are already dynamic return here, so a second call never asks the octree to
    // remove an object again.
    if (!geom->m_bStatic)
        return;
    geom->m_bStatic = false;
    if (geom->m_pOctreeManager)
        geom->m_pOctreeManager->RemoveObject(geom);
}

}  // namespace

void MakeDynamic(Object* object)
{
    if (!object)
        return;
    LeaveStaticSet(object);
    object->ForEachDescendant(LeaveStaticSet);
}

void SetLocalMatrix(Object* object, const D3DXMATRIX& matrix)
{
    if (!object)
        return;
    object->m_LocalMatrix = matrix;
    MakeDynamic(object);
}

bool IsCubeVisible(const ICameraView* camera, const D3DXVECTOR3& centre, float halfSize)
{
    return camera && IsCubeInFrustum(*camera, centre, halfSize);
}

void RemoveModifier(Object* object, const ObjectModifier* modifier)
{
    if (!object)
        return;
    for (auto* list : {&object->m_Modifiers, &object->m_PendingModifiers})
        list->erase(std::remove(list->begin(), list->end(), modifier), list->end());
}
