// The placement methods of the scene faces: moving objects between parents with their world place
// kept, copies, rotations, scale, matrix copies and Euler angles. Matrices multiply row vectors.

#include "Foundation/Log.h"
#include "Scene/LuaSceneFaces.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/ObjectRelinking.h"
#include "Scene/Scene.h"
#include "Utils/Lua/LuaStackArgs.h"

#include <algorithm>
#include <cmath>

namespace {

// One unit in the last place above pi/180 in single precision, as the scripts' angles were tuned.
constexpr float kRadiansPerDegree = 0.017453294f;

// Uniform scale on all three axes.
void Scaling(D3DXMATRIX* out, float factor)
{
    D3DXMatrixScaling(out, factor, factor, factor);
}

// Takes degrees: 90 gives about 1.5708 radians.
void RotationX(D3DXMATRIX* out, float degrees)
{
    D3DXMatrixRotationX(out, degrees * kRadiansPerDegree);
}

void RotationY(D3DXMATRIX* out, float degrees)
{
    D3DXMatrixRotationY(out, degrees * kRadiansPerDegree);
}

void RotationZ(D3DXMATRIX* out, float degrees)
{
    D3DXMatrixRotationZ(out, degrees * kRadiansPerDegree);
}

}  // namespace

// Moves the argument under this object, with this object's world matrix as the new frame. Nothing
// happens when the argument is not a scene object.
int lua_Object::Link(lua_State* L)
{
    if (!HasObject(L, "lua_Object::Link"))
        return 0;
    if (Object* x = PopSceneObjectArgument(L, "lua_Object::Link"))
        LinkKeepingWorldPlace(x, m_pObject, m_pObject->m_WorldMatrix, "lua_Object::Link");
    return 0;
}

// Moves the argument under the scene root, with the root's local matrix as the frame. Nothing
// happens without an argument, a scene or a root.
int lua_Object::Unlink(lua_State* L)
{
    if (!HasObject(L, "lua_Object::Unlink"))
        return 0;
    Object* x = PopSceneObjectArgument(L, "lua_Object::Unlink");
    Object* root = m_pScene ? m_pScene->m_pRoot : nullptr;
    if (x && root)
        LinkKeepingWorldPlace(x, root, root->m_LocalMatrix, "lua_Object::Unlink");
    return 0;
}

// Copies the object alone as name + suffix: "Door" with "_2" gives "Door_2".
int lua_Object::Clone(lua_State* L)
{
    if (!HasObject(L, "lua_Object::Clone"))
        return 0;
    LuaStackArgs args{L};
    std::string suffix;
    if (!args.String(&suffix) || !m_pScene)
        return Refuse(kObjectName, "Object Error: bad parameters at function lua_Object::Clone\n");
    auto* copy = new Object(*m_pObject, m_pObject->GetName() + suffix);
    if (!m_pScene->AddObject(copy)) {
        // The name is taken (logged by the scene): the copy has no owner and goes again.
        if (Object* parent = copy->GetParent())
            parent->RemoveChild(copy);
        delete copy;
    }
    return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L)
{
    if (!HasObject(L, "lua_Object::SetStartAnimationFromParent"))
        return 0;
    const int entry = lua_gettop(L);
    LuaStackArgs args{L};
    bool follow = false, recursive = false;
    // Read from the top: the last script argument is recursive and the one before it is follow.
    // Both are consumed.
    if (!args.Boolean(&recursive))
        return Refuse(kObjectName,
                      "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n");
    if (!args.Boolean(&follow))
        return Refuse(kObjectName,
                      "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
    m_pObject->SetStartAnimationFromParent(follow, recursive);
    LuaCheckStackSize(L, "lua_Object::SetStartAnimationFromParent", entry - 2);
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* L)
{
    if (!HasObject(L, "lua_Object::SetMatrixFromObject"))
        return 0;
    const int entry = lua_gettop(L);
    Object* other = PopSceneObjectArgument(L, "lua_Object::SetMatrixFromObject");
    if (!other)
        return 0;
    // Copied as is, so it is relative to the other object's parent, not to this one's.
    m_pObject->m_LocalMatrix = other->m_LocalMatrix;
    ReleaseObjectControl(m_pObject);
    LuaCheckStackSize(L, "lua_Object::SetMatrixFromObject", entry - 1);
    return 0;
}

int lua_Object::SetMatrixFromObjectAbs(lua_State* L)
{
    if (!HasObject(L, "lua_Object::SetMatrixFromObjectAbs"))
        return 0;
    const int entry = lua_gettop(L);
    Object* other = PopSceneObjectArgument(L, "lua_Object::SetMatrixFromObjectAbs");
    if (!other)
        return 0;
    // The world matrix becomes the local one, which matches the other's world place only when this
    // parent's world matrix is the identity.
    m_pObject->m_LocalMatrix = other->m_WorldMatrix;
    ReleaseObjectControl(m_pObject);
    LuaCheckStackSize(L, "lua_Object::SetMatrixFromObjectAbs", entry - 1);
    return 0;
}

int lua_Object::Transform(lua_State* L, const char* function, bool before, void (*make)(D3DXMATRIX*, float))
{
    if (!HasObject(L, function))
        return 0;
    const int entry = lua_gettop(L);
    LuaStackArgs args{L};
    float amount = 0.0f;
    if (!args.Float(&amount))
        return Refuse(kObjectName, "Object Error: bad parameter (1) at function %s expected number\n", function);
    D3DXMATRIX m;
    make(&m, amount);
    // Pre-multiplying acts in the object's own frame, post-multiplying in the parent's. For an
    // object at (1,0,0), RotateZ(90) turns it in place, while RotateParentZ(90) moves it to about
    // (0,1,0).
    m_pObject->m_LocalMatrix = before ? m * m_pObject->m_LocalMatrix : m_pObject->m_LocalMatrix * m;
    ReleaseObjectControl(m_pObject);
    LuaCheckStackSize(L, function, entry - 1);
    return 0;
}

int lua_Object::RotateX(lua_State* L)
{
    return Transform(L, "lua_Object::RotateX", true, RotationX);
}

int lua_Object::RotateY(lua_State* L)
{
    return Transform(L, "lua_Object::RotateY", true, RotationY);
}

int lua_Object::RotateZ(lua_State* L)
{
    return Transform(L, "lua_Object::RotateZ", true, RotationZ);
}

int lua_Object::RotateParentZ(lua_State* L)
{
    return Transform(L, "lua_Object::RotateParentZ", false, RotationZ);
}

int lua_Object::SetScale(lua_State* L)
{
    // Multiplies rather than sets the scale: SetScale(2) twice gives 4.
    return Transform(L, "lua_Object::SetScale", true, Scaling);
}

int lua_Object::GetEulerAngles(lua_State* L)
{
    if (!HasObject(L, "lua_Object::GetEulerAngles"))
        return 0;
    const D3DXMATRIX& w = m_pObject->m_WorldMatrix;
    // Clamped: a scaled or drifted matrix may hold a sine just past 1.
    const float a = std::asin(std::clamp(w._13, -1.0f, 1.0f));
    // Reads the world matrix, and the result is in radians with z always 0.
    const float b = std::atan2(w._21, w._22);
    lua_settop(L, 0);  // arguments are not expected; the vector is the one result
    // After the clamp only asin(1) reaches the test value: _13 = 1 gives y = b, anything else
    // gives y = -b.
    PushVector(L, a, a >= 1.5707964f ? b : -b, 0.0f);
    LuaCheckStackSize(L, "lua_Object::GetEulerAngles", 1);
    return 1;
}
