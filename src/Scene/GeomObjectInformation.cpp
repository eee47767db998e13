/*
 * Maps a debug-overlay registry entry back to the geometry object that owns it.
 */
#include "Scene/GeomObject.h"

GeomObject* GeomObject::FromInformation(CObjectInformation* entry)
{
    auto* information = dynamic_cast<Information*>(entry);
    return information ? &information->GetOwner() : nullptr;
}
