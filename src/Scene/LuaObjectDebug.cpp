// The debug side of the scene faces: the marker switch and cube size, distances for the scripts'
// pacing, the hierarchy in the log and the marker itself (name on screen, wire cube).

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/LuaSceneFaces.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Lua/LuaStackArgs.h"

#include <utility>
#include <vector>

// Takes one boolean. The flag gates DrawDebugInfo and the deletion lines of LogDeletion. The stack
// check expects the argument to be consumed.
int lua_Object::OutputDebugInfo(lua_State* L)
{
    if (!HasObject(L, "lua_Object::OutputDebugInfo"))
        return 0;
    const int entry = lua_gettop(L);
    LuaStackArgs args{L};
    bool enable = false;
    if (!args.Boolean(&enable))
        return Refuse(kObjectName, "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
    m_bOutputDebugInfo = enable;
    LuaCheckStackSize(L, "lua_Object::OutputDebugInfo", entry - 1);
    return 0;
}

// The edge length of the wire cube that DrawDebugInfo draws. A negative value is accepted and only
// mirrors the corners.
int lua_Object::SetBoundingBoxSize(lua_State* L)
{
    if (!HasObject(L, "lua_Object::SetBoundingBoxSize"))
        return 0;
    const int entry = lua_gettop(L);
    LuaStackArgs args{L};
    float size = 0.0f;
    if (!args.Float(&size))
        return Refuse(kObjectName, "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
    m_fBoundingBoxSize = size;
    LuaCheckStackSize(L, "lua_Object::SetBoundingBoxSize", entry - 1);
    return 0;
}

int lua_Object::GetDistanceToCamera(lua_State* L)
{
    if (!HasObject(L, "lua_Object::GetDistanceToCamera"))
        return 0;
    float distance = 0.0f;
    // The straight-line distance is 0 when there is no scene or no active camera. Arguments are
    // left on the stack below the result.
    if (const Camera* camera = m_pScene ? m_pScene->m_pActiveCamera : nullptr) {
        const D3DXVECTOR3 d = *m_pObject->GetPosition() - *camera->GetPosition();
        distance = D3DXVec3Length(&d);
    }
    lua_pushnumber(L, distance);
    return 1;
}

int lua_Object::PrintHierarchyToLog(lua_State* L)
{
    if (!HasObject(L, "lua_Object::PrintHierarchyToLog"))
        return 0;
    // Children inserted right after their parent give depth-first pre-order.
    std::vector<std::pair<const Object*, int>> list{{m_pObject, 0}};
    // Each entry's children are inserted right after it, and the loop reaches them next. Root R
    // with children A and B, where A has child C, builds R, A, C, B and logs "R", "-A", "--C",
    // "-B".
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& children = list[i].first->GetChildren();
        const int depth = list[i].second + 1;
        for (size_t c = 0; c < children.size(); ++c)
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1 + c), {children[c], depth});
    }
    LogPrintf(g_Log, "Hierarchy.\n");
    for (const auto& [object, depth] : list) {
        for (int level = 0; level < depth; ++level)
            LogPrintf(g_Log, "-");
        LogPrintf(g_Log, "\"%s\"\n", object->GetName().c_str());
    }
    return 0;
}

void lua_Object::DrawDebugInfo()
{
    if (!m_bOutputDebugInfo || !m_pObject)
        return;
    CGraphicsDevice* graphics = CGraphicsDevice::Instance();
    const D3DXVECTOR3 p = *m_pObject->GetPosition();
    D3DXVECTOR3 v, s;
    // View space first, whose z tells front from back, then projection for the -1..1 square.
    D3DXVec3TransformCoord(&v, &p, graphics->GetTransform(D3DTS_VIEW));
    D3DXVec3TransformCoord(&s, &v, graphics->GetTransform(D3DTS_PROJECTION));
    CDebugInfo* debug = CDebugInfo::Instance();
    const DebugColor white{1.0f, 1.0f, 1.0f, 1.0f};
    // The name is shown only when the point falls inside the clip square and in front of the
    // camera. The cube is drawn in every case.
    if (s.x > -1.0f && s.x < 1.0f && s.y > -1.0f && s.y < 1.0f && v.z > 0.0f) {
        D3DVIEWPORT9 viewport{};
        if (IDirect3DDevice9* device = graphics->GetDevice())
            device->GetViewport(&viewport);
        // Maps -1..1 to pixels, with y flipped because screen rows grow downward. Width 800, X 0
        // and s.x 0.5 give x 600. Without a device the viewport stays zeroed, so the text lands at
        // 0, 0.
        const auto x = static_cast<unsigned>(viewport.X + (s.x + 1.0f) * viewport.Width / 2);
        const auto y = static_cast<unsigned>(viewport.Y + (1.0f - s.y) * viewport.Height / 2);
        debug->AddText(x, y, m_pObject->GetName().c_str(), white, false);
    }
    // Half the edge. Size 2 gives h 1, so corner 6 is (p.x+1, p.y+1, p.z+1).
    const float h = m_fBoundingBoxSize * 0.5f;
    DebugVector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // Corners 0-3 go round the lower face, 4-7 the same round the upper one.
        const int k = i & 3;
        corners[i] = {p.x + ((k == 1 || k == 2) ? h : -h), p.y + (k >= 2 ? h : -h), p.z + (i >= 4 ? h : -h)};
    }
    // Each pass draws a lower edge, an upper edge and a vertical edge, 12 in all. (i+1)&3 wraps 3
    // back to 0 to close each face.
    for (int i = 0; i < 4; ++i) {
        debug->AddLine(corners[i], corners[(i + 1) & 3], white);
        debug->AddLine(corners[4 + i], corners[4 + ((i + 1) & 3)], white);
        debug->AddLine(corners[i], corners[4 + i], white);
    }
}
