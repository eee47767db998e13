// What a unit's scripts ask about the world (is the unit seen, where is a free spot, who is near,
// is another unit in view) and how the unit is shown: scale, extra angles, frustum culling with
// its skinning switch, and placement from a scene object.

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/LuaSceneFaces.h"
#include "Scene/Mesh.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/LuaVectorTable.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitManager.h"
#include "scenery/people/UnitSurface.h"
#include "scenery/people/WalkNode.h"

#include <cmath>

namespace {

// Turns the degrees scripts pass into the radians stored in m_vUserAngles.
constexpr float kDegree = 0.017453294f;

// True when any mesh of the object is not hardware skinned; null meshes are skipped.
bool HasSoftwareSkinnedMesh(const GeomObject& object)
{
    for (uint32_t i = 0; i < object.GetNumMeshes(); ++i)
        if (const Mesh* mesh = object.GetMesh(i); mesh && !mesh->m_bHardwareSkinning)
            return true;
    return false;
}

}  // namespace

// ---- Frustum use and the bounding box ----

void CUnit::UpdateBoundingBox()
{
    // Without a geometry object the corners stay as they were.
    if (!m_pGeomObject)
        return;
    D3DXVECTOR3 lo = m_pGeomObject->GetLocalBoundsMin();
    D3DXVECTOR3 hi = m_pGeomObject->GetLocalBoundsMax();
    // Each side grows by half the extra size, so the box is scaled about its centre: scale 1.5 on
    // a box from 0 to 2 adds 0.5 each way, giving -0.5 to 2.5; a scale below 1 shrinks it.
    const D3DXVECTOR3 margin = (hi - lo) * ((m_fBoundingBoxScale - 1.0f) * 0.5f);
    lo -= margin;
    hi += margin;
    // Corners 0 to 3 are the low-z face and 4 to 7 the high-z face, each going round the same way.
    const D3DXVECTOR3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                    {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    std::copy(std::begin(corners), std::end(corners), m_BoundingBoxCorners);
}

bool CUnit::FrustumTest() const
{
    D3DXMATRIX world;
    // The local corners are placed by the model dummy's world matrix, or only moved to the unit's
    // position when there is no dummy, with no rotation or scale.
    if (m_pModelDummy)
        world = m_pModelDummy->m_WorldMatrix;
    else
        D3DXMatrixTranslation(&world, m_vPosition.x, m_vPosition.y, m_vPosition.z);
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoundingBoxCorners[i], &world);
    // A plane rejects the box only when all eight corners lie on or behind it; the box passes when
    // no plane rejects it.
    for (const D3DXPLANE& plane : g_FrustumPlanes) {
        bool passed = false;
        for (const D3DXVECTOR3& c : corners)
            passed = passed || plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d > 0.0f;
        if (!passed)
            return false;
    }
    return true;
}

void CUnit::EnableFrustumCulling(bool on)
{
    // Switching culling on shows or hides nothing until the next UpdateFrustumAndSkinning.
    m_bUseFrustumCulling = on;
    if (on)
        return;
    // Undo what the culling may have hidden.
    if (m_pGeomObject)
        m_pGeomObject->SetVisible(true, true);
    if (Animations())
        Animations()->SetSkinningEnabled(true);
}

void CUnit::UpdateFrustumAndSkinning()
{
    // With culling off, m_bInFrustum keeps the value it last had.
    if (m_bUseFrustumCulling) {
        m_bInFrustum = FrustumTest();
        if (m_pGeomObject)
            m_pGeomObject->SetVisible(m_bInFrustum, true);
        if (Animations())
            Animations()->SetSkinningEnabled(m_bInFrustum);
    }
    // A model skinned on the CPU follows its new placement in this frame: its hierarchy is brought
    // up to date now, with the skinning left to the frame's own update.
    if (!m_pGeomObject || !m_pModelDummy || !m_bInFrustum || !m_pGeomObject->IsVisible() ||
        !HasSoftwareSkinnedMesh(*m_pGeomObject))
        return;
    if (Animations())
        Animations()->SetSkinningEnabled(false);
    const Object* parent = m_pModelDummy->GetParent();
    // The dummy's world matrix is rebuilt from its parent's, or with no parent matrix when it has
    // none, before Update runs on it.
    m_pModelDummy->UpdateWorldMatrix(parent ? &parent->m_WorldMatrix : nullptr);
    m_pModelDummy->Update();
    if (Animations())
        Animations()->SetSkinningEnabled(true);
}

int CUnit::LyingInFrustum(lua_State* L)
{
    const int top = lua_gettop(L);
    // With culling on, the answer of the last update is reused; otherwise the test runs now.
    lua_pushboolean(L, m_bUseFrustumCulling ? m_bInFrustum : FrustumTest());
    LuaCheckStackSize(L, "CUnit::LyingInFrustum", top + 1);
    return 1;
}

int CUnit::SetUsageFrustumCulling(lua_State* L)
{
    bool on = false;
    if (ReadFlag(L, &on, "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
                 "CUnit::SetUsageFrustumCulling"))
        EnableFrustumCulling(on);
    return 0;
}

int CUnit::SetBoundingBoxScale(lua_State* L)
{
    // The corners are rebuilt at once from the new scale.
    if (ReadSetting(L, &m_fBoundingBoxScale,
                    "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
                    "CUnit::SetBoundingBoxScale"))
        UpdateBoundingBox();
    return 0;
}

// ---- Surface positions ----

bool CUnit::FindRandomSurfacePosition(D3DXVECTOR3& position)
{
    // Five tries at a random walk node; each needs a ready surface, a node, no other unit on it
    // and, with surface height in use, a valid surface position, which may set its height; without
    // a ready surface all five tries fail.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!m_pSurface || !m_pSurface->IsReady())
            continue;
        const WalkNode* node = m_pSurface->GetRandomNode();
        if (!node)
            continue;
        D3DXVECTOR3 candidate = node->Position();
        if (m_pManager && m_pManager->IsPositionOccupied(candidate, this))
            continue;
        if (m_bUseSurfaceHeight && !m_pSurface->IsValidPosition(candidate, candidate.x, candidate.y))
            continue;
        position = candidate;
        return true;
    }
    return false;
}

int CUnit::GetRandomSurfacePosition(lua_State* L)
{
    // Takes no argument, nil or a number, and the number is not used; the stack is then cleared so
    // only the result is left.
    if (lua_gettop(L) == 1 && !lua_isnil(L, 1) && !lua_isnumber(L, 1)) {
        ArgumentError("Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
        return 0;
    }
    lua_settop(L, 0);
    D3DXVECTOR3 position;
    if (FindRandomSurfacePosition(position))
        PushVectorTable(L, position);
    else
        lua_pushnil(L);
    return 1;
}

int CUnit::GetRandomSurfacePositionEx(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    float values[5] = {};  // x, y, z, minimum, maximum
    // Five numbers come off last first: values[0..2] the centre, values[3] and values[4] the
    // ring's bounds; z is not used for the ring.
    for (int i = 4; i >= 0; --i) {
        if (!args.Float(&values[i])) {
            ArgumentError(("Units Error: bad parameter(" + std::to_string(i + 1) +
                           ") at function Unit::GetRandomSurfacePositionEx expected number \n")
                              .c_str());
            return 0;
        }
    }
    D3DXVECTOR3 position(0, 0, 0);
    const WalkNode* node = m_pSurface && m_pSurface->IsReady()
                               ? m_pSurface->GetRandomNodeInRing(values[0], values[1], values[3], values[4])
                               : nullptr;
    // No node in the ring falls back to any random free position and then to the origin, so valid
    // arguments always get a vector.
    if (node)
        position = node->Position();
    else if (!FindRandomSurfacePosition(position))
        position = D3DXVECTOR3(0, 0, 0);
    PushVectorTable(L, position);
    // Five numbers popped and one table pushed: top - 5 + 1.
    LuaCheckStackSize(L, "CUnit::GetRandomSurfacePositionEx", top - 5 + 1);
    return 1;
}

int CUnit::GetRandomSurfacePositionCollection(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        ArgumentError("Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n");
        return 0;
    }
    D3DXVECTOR3 position(0, 0, 0);
    const NodeCollection* collection = m_pSurface ? m_pSurface->FindNodeCollection(name) : nullptr;
    // An unknown or empty collection gives the origin; otherwise a node picked by CrtRand modulo
    // the count.
    if (collection && !collection->GetNodes().empty()) {
        const std::vector<WalkNode*>& nodes = collection->GetNodes();
        position = nodes[static_cast<size_t>(platform::system::CrtRand()) % nodes.size()]->Position();
    }
    PushVectorTable(L, position);
    // The name is popped and the table pushed, so the size is back to top.
    LuaCheckStackSize(L, "CUnit::GetRandomSurfacePositionCollection", top);
    return 1;
}

// ---- Other units ----

int CUnit::GetNearestUnit(lua_State* L)
{
    const int top = lua_gettop(L);
    // Nearest in a straight line over every other unit; the first one seen sets the best, and on
    // equal distances the earlier unit in the manager's list is kept.
    const CUnit* nearest = nullptr;
    float best = 0.0f;
    if (m_pManager) {
        for (const auto& other : m_pManager->GetUnits()) {
            if (other.get() == this)
                continue;
            const D3DXVECTOR3 d = other->m_vPosition - m_vPosition;
            const float distance = D3DXVec3Length(&d);
            if (!nearest || distance < best) {
                nearest = other.get();
                best = distance;
            }
        }
    }
    if (nearest)
        lua_getglobal(L, nearest->m_Name.c_str());
    else
        lua_pushnil(L);
    LuaCheckStackSize(L, "CUnit::GetNearestUnit", top + 1);
    return 1;
}

int CUnit::IsInFOV(lua_State* L)
{
    const int top = lua_gettop(L);
    if (top < 1 || !lua_isuserdata(L, -1)) {
        ArgumentError("Error at function CUnit::IsInfront bad parameter 1, expected unit.\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    luaL_checkudata(L, -1, kLuaClassName);
    const std::shared_ptr<CUnit> other = LuaClassBinding<CUnit>::Get(L, -1);
    lua_pop(L, 1);
    bool seen = false;
    // The unit itself and ended units are never reported as seen.
    if (other && other.get() != this && !other->HasEnded()) {
        D3DXVECTOR3 sight = other->m_vPosition - m_vPosition;
        D3DXVec3Normalize(&sight, &sight);
        D3DXVECTOR3 cross;
        D3DXVec3Cross(&cross, &m_vDirection, &sight);
        // The atan2 of the cross product's length and the dot product gives the angle between
        // facing and sight line in [0, pi], also when m_vDirection is not of unit length; the
        // other unit is seen within half the field of view on either side.
        const float angle = std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&m_vDirection, &sight));
        seen = angle <= m_fFOV * 0.5f;
    }
    lua_pushboolean(L, seen);
    LuaCheckStackSize(L, "CUnit::IsInfront", top);
    return 1;
}

int CUnit::SetFOV(lua_State* L)
{
    ReadSetting(L, &m_fFOV, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n", "CUnit::SetFOV");
    return 0;
}

// ---- State ----

int CUnit::GetUnitState(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, GetStateName(m_iState));
    LuaCheckStackSize(L, "CUnit::GetUnitState", top + 1);
    return 1;
}

int CUnit::WasCollisionDetected(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushboolean(L, m_bCollisionDetected);
    LuaCheckStackSize(L, "CUnit::WasCollisiontDetected", top + 1);
    return 1;
}

// ---- Names, scale, angles ----

int CUnit::GetGeomObjectName(lua_State* L)
{
    const int top = lua_gettop(L);
    // An empty string when there is no geometry object.
    lua_pushstring(L, m_pGeomObject ? m_pGeomObject->GetName().c_str() : "");
    LuaCheckStackSize(L, "CUnit::GetGeomObjectName", top + 1);
    return 1;
}

int CUnit::GetRootDummyName(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, m_pModelDummy ? m_pModelDummy->GetName().c_str() : "");
    LuaCheckStackSize(L, "CUnit::GetRootDummyName", top + 1);
    return 1;
}

int CUnit::SetScale(lua_State* L)
{
    // Resized at once; the speed-dependent clips play slower by the same factor.
    if (ReadSetting(L, &m_fScale, "Error at function CUnit::SetScale bad parameter 1, expected float.\n", "CUnit::SetScale"))
        ApplyPlacement(m_vPosition.z);
    return 0;
}

int CUnit::GetScale(lua_State* L)
{
    lua_pushnumber(L, m_fScale);
    return 1;
}

int CUnit::SetUserAngles(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 degrees;
    // Read z, y, x off the top, so the script passes x, y, z in degrees; they are stored as
    // radians.
    if (!args.Float(&degrees.z) || !args.Float(&degrees.y) || !args.Float(&degrees.x)) {
        ArgumentError("Units Error: bad parameters at function Unit::SetUserAngles\n");
        return 0;
    }
    LuaCheckStackSize(L, "CUnit::SetUserAngles", top - 3);
    m_vUserAngles = degrees * kDegree;
    return 0;
}

// The one component picked by the member pointer is set from degrees; the other two keep their
// values.
int CUnit::SetUserAngle(lua_State* L, float D3DXVECTOR3::*component, const char* error, const char* label)
{
    float degrees = 0.0f;
    if (ReadSetting(L, &degrees, error, label))
        m_vUserAngles.*component = degrees * kDegree;
    return 0;
}

int CUnit::SetUserAngleX(lua_State* L)
{
    return SetUserAngle(L, &D3DXVECTOR3::x, "Units Error: bad parameters at function Unit::SetUserAngleX \n",
                        "CUnit::SetUserAngleX");
}

int CUnit::SetUserAngleY(lua_State* L)
{
    return SetUserAngle(L, &D3DXVECTOR3::y, "Units Error: bad parameters at function Unit::SetUserAngleY \n",
                        "CUnit::SetUserAngleY");
}

int CUnit::SetUserAngleZ(lua_State* L)
{
    return SetUserAngle(L, &D3DXVECTOR3::z, "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
                        "CUnit::SetUserAngleZ");
}

int CUnit::TurnByAngle(lua_State* L)
{
    float angle = 0.0f;
    if (!ReadSetting(L, &angle, "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n",
                     "CUnit::TurnByAngle"))
        return 0;
    D3DXMATRIX turn;
    // The facing is rotated about the z axis by angle, renormalized, and the model placed again.
    D3DXMatrixRotationZ(&turn, angle);
    D3DXVECTOR3 direction;
    D3DXVec3TransformNormal(&direction, &m_vDirection, &turn);
    D3DXVec3Normalize(&m_vDirection, &direction);
    ApplyPlacement(m_vPosition.z);
    return 0;
}

int CUnit::SetPositionFromObject(lua_State* L)
{
    const int top = lua_gettop(L);
    // Anything but a lua_Object on top raises a Lua argument error here.
    luaL_checkudata(L, -1, lua_Object::kLuaClassName);
    const std::shared_ptr<lua_Object> face = LuaClassBinding<lua_Object>::Get(L, -1);
    const Object* object = face ? face->m_pObject : nullptr;
    if (!object)
        return 0;  // the argument stays
    lua_pop(L, 1);
    const D3DXMATRIX& m = object->m_WorldMatrix;
    // The translation row of the world matrix gives the position.
    m_vPosition = D3DXVECTOR3(m._41, m._42, m._43);
    // The heading comes from the x and y of the matrix's second row, mirrored by the test on
    // m._13, then shifted by a fixed offset into a flat direction with z 0.
    float heading = std::atan2(m._21, m._22);
    if (std::acos(std::clamp(m._13, -1.0f, 1.0f)) < 1.5707964f)
        heading = -heading;
    const float a = heading - 1.5707964f;
    m_vDirection = D3DXVECTOR3(std::cos(a), std::sin(a), 0.0f);
    // Facing the object's heading at once, not at the turning rate.
    const bool smooth = m_bSmoothRotation;
    m_bSmoothRotation = false;
    ApplyPlacement(m_vPosition.z);
    // Restored so later turns go at the unit's usual rate again.
    m_bSmoothRotation = smooth;
    // The object argument is popped: top - 1.
    LuaCheckStackSize(L, "lua_Object::SetPositionFromObject", top - 1);
    return 0;
}
