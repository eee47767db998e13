#pragma once
// Small helpers on engine types: a texture drawn where tuning values place it, a blank material and
// the collection of an object tree.

#include "platform/d3d9/D3D9.h"

#include <string>
#include <vector>

class Material;
class Object;
class TuningControl;

// Draws the texture over (X, Y, X + Width, Y + Height) with the tuned alpha while prefix + "Enable"
// is not 0; the five values are created with 200, 10, 300, 300, 255 on first use.
void DrawTuningRect(TuningControl& tuning, IDirect3DTexture9* texture, const std::string& prefix);

// A default material whose whole fixed-function material is zero; the caller owns it.
Material* CreateMaterial();

// Appends the object, then walks the list breadth first appending children; returns the list size.
size_t CollectObjectTree(Object* object, std::vector<Object*>& list);
