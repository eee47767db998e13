// Cloning geometry objects with renamed material copies.

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"

// The clone's meshes get materials named after the source's plus the suffix: with suffix "_2",
// material "Rock" becomes "Rock_2", taken from the scene when it already has one, otherwise a new
// copy added to the scene. Meshes without a material stay without one.
GeomObject* GeomObject::Clone(GeomObject* source, const std::string& suffix, Scene* scene, Object* parent,
                              bool isChildCall, bool ownBuffers, bool link, bool recursive)
{
    if (!source)
        return nullptr;
    if (!scene && source->GetNumMeshes() > 0) {
        LogPrintf(g_Log, "ERROR: cannot clone %s without a scene for its materials\n", source->GetName().c_str());
        return nullptr;
    }
    auto* clone = new GeomObject(*source, source->GetName() + suffix, ownBuffers);
    for (Mesh* mesh : clone->m_Meshes) {
        if (!mesh->m_pMaterial)
            continue;
        const std::string name = mesh->m_pMaterial->GetName() + suffix;
        Material* material = scene->GetMaterial(name);
        if (!material) {
            material = new Material(*mesh->m_pMaterial, name);
            scene->AddMaterial(material);
        }
        mesh->SetMaterial(material);
    }
    // The clone goes under the given parent, else under the source's parent; with neither, it
    // stays unlinked.
    if (link) {
        if (Object* target = parent ? parent : source->GetParent())
            target->Link(clone);
    }
    // Only geometry children are cloned, each under this clone, before this clone is added to the
    // scene; a child's null result is ignored.
    if (recursive)
        for (Object* child : std::vector<Object*>(source->m_Children))
            if (child->GetType() == kGeomObject)
                Clone(static_cast<GeomObject*>(child), suffix, scene, clone, true, ownBuffers, link, recursive);
    // Before the clone is deleted, its children are moved to the scene root so that they outlive
    // it. Materials already added to the scene stay there.
    if (scene && link && !scene->AddObject(clone)) {
        // The name is taken: the clone cannot be owned by the scene, so it goes again.
        if (Object* p = clone->GetParent())
            p->RemoveChild(clone);
        for (Object* child : std::vector<Object*>(clone->m_Children))
            clone->RemoveChild(child), scene->m_pRoot->Link(child);
        delete clone;
        return nullptr;
    }
    (void)isChildCall;
    return clone;
}
