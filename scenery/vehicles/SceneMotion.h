#pragma once
// Small scene-graph steps shared by the vehicles, the static groups and the train.

#include "platform/d3dx9/D3DX9Math.h"

class ICameraView;
class Object;
class ObjectModifier;

// A moved object and its geometry descendants leave the static set (spatial index and occluders):
// their cached places would be wrong.
void MakeDynamic(Object* object);

// Replaces the local matrix and makes the object dynamic.
void SetLocalMatrix(Object* object, const D3DXMATRIX& matrix);

// Whether a cube of the half size about the point is in the camera's view. Without a camera nothing
// is visible.
bool IsCubeVisible(const ICameraView* camera, const D3DXVECTOR3& centre, float halfSize);

// Takes the modifier out of the object's lists (applied and pending), so an owner that goes first
// leaves no dangling pointer behind.
void RemoveModifier(Object* object, const ObjectModifier* modifier);
