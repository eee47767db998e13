/*
 * Scales an object's world matrix by the noise vector from Evaluate, applied in object space
 * before the existing transform, then calls MakeDynamic on it.
 */
#include "saver/variants/NoiseScaling.h"

#include "scenery/vehicles/SceneMotion.h"

void CNoiseScaling::Apply(Object* object)
{
    const D3DXVECTOR3 v = Evaluate();
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, v.x, v.y, v.z);
    D3DXMatrixMultiply(&object->m_WorldMatrix, &scaling, &object->m_WorldMatrix);
    MakeDynamic(object);
}
