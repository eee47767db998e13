#pragma once
// Culling volumes behind the scene's occluder quads, rebuilt every frame: a mesh whose eight box
// corners all lie inside one volume is hidden.

#include "platform/d3dx9/D3DX9Math.h"

#include <array>
#include <vector>

class ICameraView;
class IOccluderSource;

class COccluderSet {
public:
    struct Occluder {
        std::array<D3DXVECTOR3, 4> corners;  // local space
        const IOccluderSource* object = nullptr;
    };
    struct Volume {
        std::array<D3DXVECTOR3, 4> corners;  // world space
        const IOccluderSource* object = nullptr;
        // Inside: a*x + b*y + c*z + d <= 0 for all five. The first is the quad's own plane with the
        // eye on its positive side.
        std::array<D3DXPLANE, 5> planes;
    };

    // The quad of the object's first mesh: its bounds with only the first corner at min z.
    void AddOccluder(const IOccluderSource& object);
    // Takes the object's occluder and volume out, so a removed object is never read again.
    void RemoveOccluder(const IOccluderSource& object);
    // Rebuilds the volumes for the camera; occluders wholly outside one frustum plane give none.
    void Update(const ICameraView& camera);

    bool IsInsideVolume(const Volume& volume, const D3DXVECTOR3& point) const;
    const std::vector<Volume>& GetVolumes() const { return m_Volumes; }
    const std::vector<Occluder>& GetOccluders() const { return m_Occluders; }

private:
    std::vector<Occluder> m_Occluders;
    std::vector<Volume> m_Volumes;
    bool m_bHasOccluders = false;
    std::array<D3DXPLANE, 6> m_FrustumPlanes{};
    D3DXVECTOR3 m_Eye{0, 0, 0};
};
