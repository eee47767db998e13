/*
 * Keeps occluder quads taken from objects' first-mesh bounds, and on each camera update turns
 * every quad not wholly outside one frustum plane into a world-space volume of five planes: the
 * quad's own plane and four planes through the eye and its edges. AddOccluder and RemoveOccluder
 * change the quad list, Update rebuilds the volumes from it, and IsInsideVolume tests a point
 * against one volume.
 */
#include "Utils/OccluderSet.h"

#include "Engine/CameraView.h"
#include "Engine/OccluderSource.h"
#include "Utils/Frustum.h"

namespace {

// Unscaled signed distance: positive on the side the normal faces, which the volumes treat as
// outside.
float Side(const D3DXPLANE& p, const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

D3DXPLANE Plane(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    D3DXPLANE p;
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    return p;
}

}  // namespace

void COccluderSet::AddOccluder(const IOccluderSource& object)
{
    D3DXVECTOR3 lo, hi;
    if (!object.GetFirstMeshBounds(lo, hi))
        return;
    Occluder occluder;
    // Corners lo, (lo.x, hi.y, hi.z), hi, (hi.x, lo.y, hi.z) run around a rectangle lying
    // diagonally across the box.
    occluder.corners = {D3DXVECTOR3(lo.x, lo.y, lo.z), D3DXVECTOR3(lo.x, hi.y, hi.z), D3DXVECTOR3(hi.x, hi.y, hi.z),
                        D3DXVECTOR3(hi.x, lo.y, hi.z)};
    occluder.object = &object;
    m_Occluders.push_back(occluder);
    m_bHasOccluders = true;
}

void COccluderSet::RemoveOccluder(const IOccluderSource& object)
{
    std::erase_if(m_Occluders, [&object](const Occluder& o) { return o.object == &object; });
    std::erase_if(m_Volumes, [&object](const Volume& v) { return v.object == &object; });
    m_bHasOccluders = !m_Occluders.empty();
}

void COccluderSet::Update(const ICameraView& camera)
{
    if (!m_bHasOccluders)
        return;
    m_Volumes.clear();
    const D3DXMATRIX viewProjection = camera.GetViewMatrix() * camera.GetProjectionMatrix();
    ExtractFrustumPlanes(m_FrustumPlanes.data(), viewProjection);
    m_Eye = camera.GetEyePosition();
    for (const Occluder& occluder : m_Occluders) {
        Volume volume;
        volume.object = occluder.object;
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&volume.corners[i], &occluder.corners[i], &occluder.object->GetWorldMatrix());
        const auto& c = volume.corners;
        bool outside = false;
        // A quad is dropped only when all four corners are on the non-positive side of one and the
        // same plane; corners spread over different planes keep it.
        for (const D3DXPLANE& plane : m_FrustumPlanes) {
            outside = Side(plane, c[0]) <= 0 && Side(plane, c[1]) <= 0 && Side(plane, c[2]) <= 0 &&
                      Side(plane, c[3]) <= 0;
            if (outside)
                break;
        }
        if (outside)
            continue;
        const D3DXPLANE own = Plane(c[0], c[3], c[1]);
        // The winding is picked from the eye's side, so the quad's plane always has the eye on its
        // positive side and a point counts as inside only behind the quad and within its outline
        // seen from the eye.
        if (Side(own, m_Eye) > 0)
            volume.planes = {own, Plane(m_Eye, c[1], c[0]), Plane(m_Eye, c[3], c[2]), Plane(m_Eye, c[2], c[1]),
                             Plane(m_Eye, c[0], c[3])};
        else
            volume.planes = {Plane(c[0], c[1], c[3]), Plane(m_Eye, c[2], c[3]), Plane(m_Eye, c[0], c[1]),
                             Plane(m_Eye, c[1], c[2]), Plane(m_Eye, c[3], c[0])};
        m_Volumes.push_back(volume);
    }
}

bool COccluderSet::IsInsideVolume(const Volume& volume, const D3DXVECTOR3& point) const
{
    for (const D3DXPLANE& plane : volume.planes)
        if (Side(plane, point) > 0)
            return false;
    return true;
}
