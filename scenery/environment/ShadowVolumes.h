#pragma once
// Shadow volumes: whole objects darken as they come near given places (cars and the train in a
// tunnel, people indoors). These are not stencil volumes: a volume is a sphere-like region around
// a scene object, and every frame each shadowed object gets one darkening factor from its distance
// to the volumes, which scales the diffuse, ambient, specular and emissive colours of its materials.
//
// The scene's objects must outlive the controller; material copies go to the scene's table.

#include "Utils/TuningControl.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class GeomObject;
class Material;
class Object;
class Scene;

class CShadowVolume {
public:
    virtual ~CShadowVolume() = default;
    virtual float Distance(const D3DXVECTOR3& point) const = 0;
    virtual void RegisterTuning(TuningControl& tuning, const std::string& prefix) = 0;
    // The light left at this distance, 0 fully dark to 1 fully lit, before any light factor.
    float Lighting(float distance) const;

    float m_DarkeningStart = 1.0f;  // at and beyond: no darkening
    float m_DarkeningEnd = 0.0f;    // at and within: full darkening
    bool m_bHasOwnLightFactor = false;
    float m_LightFactor = 0.0f;  // the light left at full darkening, when the volume has its own

protected:
    std::vector<TuningControl::CScopedLink> m_Links;
};

class CSphericalShadowVolume : public CShadowVolume {
public:
    // The largest float when the object is missing: such a volume never darkens.
    float Distance(const D3DXVECTOR3& point) const override;
    // Keys "<prefix>.<object name>.Displacement.x/y/z", ".DarkeningStart", ".DarkeningEnd" and,
    // with its own light factor, ".LightFactor".
    void RegisterTuning(TuningControl& tuning, const std::string& prefix) override;

    Object* m_pObject = nullptr;
    D3DXVECTOR3 m_Displacement{0, 0, 0};
};

class CShadowedObject {
public:
    // With cloneMaterials every mesh gets its own copy of its material, "<name>_ShadVol<n>", entered
    // in the scene's table (when a scene is given).
    CShadowedObject(GeomObject* object, Scene* scene, bool cloneMaterials);
    virtual ~CShadowedObject() = default;
    // Every mesh's material takes the base colours scaled by the factor (alpha unchanged), so all
    // meshes of the object wear the first mesh's colours.
    void ApplyFactor(float factor) const;

    GeomObject* m_pObject;
    // The first mesh's material colours as they were taken; none when that mesh has no material,
    // and then the object keeps its colours.
    std::optional<D3DMATERIAL9> m_Base;
};

class CShadowVolumeController {
public:
    explicit CShadowVolumeController(bool perVolumeLightFactor = false);
    virtual ~CShadowVolumeController();
    CShadowVolumeController(const CShadowVolumeController&) = delete;
    CShadowVolumeController& operator=(const CShadowVolumeController&) = delete;

    // A volume round every geometry object whose whole name matches (a bad pattern is logged).
    void AddSphericalVolumes(Scene* scene, const std::string& pattern);
    // Every matching geometry object with a mesh; children are not visited. Empty: none.
    void AddShadowedObjects(Scene* scene, const std::string& pattern, bool cloneMaterials);
    // The object when it has a mesh, then (withChildren) its geometry children the same way.
    void AddShadowedObject(Scene* scene, GeomObject* object, bool cloneMaterials, bool withChildren = true);
    // Each object and its geometry children, sharing their materials.
    void AddShadowedObjectList(Scene* scene, const std::vector<GeomObject*>& objects);
    // Once, after the volumes were added.
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    // The factor of every shadowed object at its place now, into its materials.
    void Update();
    // The light left for a point: the smallest over the volumes, 1 without any.
    float FactorAt(const D3DXVECTOR3& point) const;

    std::vector<std::unique_ptr<CShadowVolume>> m_Volumes;
    std::vector<std::unique_ptr<CShadowedObject>> m_ShadowedObjects;
    bool m_bPerVolumeLightFactor;
    float m_LightFactor = 0.0f;

private:
    std::vector<TuningControl::CScopedLink> m_Links;
};
