/*
 * Script linking helpers. One pops and unwraps a lua_Object argument. The other relinks a child
 * under a new parent, recomputing its local matrix so the child keeps its world placement, then
 * releases external control.
 */
#include "Scene/ObjectRelinking.h"

#include "Foundation/Log.h"
#include "Scene/LuaSceneFaces.h"
#include "Scene/Object.h"

#include <algorithm>
#include <memory>

Object* PopSceneObjectArgument(lua_State* L, const char* function)
{
    // Only lua_Object values: another class (lua_GeomObject too) raises the Lua argument error.
    const int index = std::max(lua_gettop(L), 1);
    auto* handle =
        static_cast<LuaObjectHandle<lua_Object>*>(luaL_checkudata(L, index, lua_Object::kLuaClassName));
    // The copied shared_ptr keeps the lua_Object alive after lua_remove drops the userdata from
    // the stack.
    std::shared_ptr<lua_Object> other = handle->object;
    lua_remove(L, index);
    if (!other) {
        LogPrintf(g_Log, "%s wrong argument passed\n", function);
        return nullptr;
    }
    // This is only logged; the null object is still returned.
    if (!other->m_pObject)
        LogPrintf(g_Log, "%s lua_Object does not have attached Object\n", function);
    return other->m_pObject;
}

void ReleaseObjectControl(Object* object)
{
    if (object->m_bExternallyControlled)
        object->ReleaseExternalControl();
}

bool LinkKeepingWorldPlace(Object* child, Object* parent, const D3DXMATRIX& parentMatrix, const char* function)
{
    D3DXMATRIX inverse;
    if (child == parent || !D3DXMatrixInverse(&inverse, nullptr, &parentMatrix)) {
        LogPrintf(g_Log, "%s cannot place \"%s\" under \"%s\"\n", function, child->GetName().c_str(),
                  parent->GetName().c_str());
        return false;
    }
    D3DXMATRIX oldParent;
    if (child->GetParent())
        oldParent = child->GetParent()->m_WorldMatrix;
    else
        D3DXMatrixIdentity(&oldParent);
    // The child's old world matrix is local x old parent's world; multiplying by the new parent's
    // inverse gives the new local matrix. Example: a child at world x=5 under an identity parent,
    // moved under a parent at x=2, gets a local translation of 3.
    const D3DXMATRIX local = child->m_LocalMatrix * oldParent * inverse;
    if (!parent->Link(child))
        return false;  // the child is an ancestor of the parent; Link told why
    // Assigned only after Link succeeds, so a refused link leaves the child untouched.
    child->m_LocalMatrix = local;
    ReleaseObjectControl(child);
    return true;
}
