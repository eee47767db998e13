#pragma once
// The material a set-up restyles an object through: that of its first mesh. Null when the object has
// no mesh or that mesh no material; each caller says in the log what it then leaves out.
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

inline Material* FirstMeshMaterial(const GeomObject& object)
{
    Mesh* mesh = object.m_Meshes.empty() ? nullptr : object.m_Meshes.front();
    return mesh ? mesh->GetMaterial() : nullptr;
}
