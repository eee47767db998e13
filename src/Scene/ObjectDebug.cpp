// The debug drawing of a scene object: its axes, its name at its screen position and its keyframe path.

#include "Scene/Camera.h"
#include "Scene/Object.h"
#include "Utils/DXUtil.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>

namespace {

DebugVector3 ToDebug(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}

}  // namespace

void Object::DrawDebug()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    // The translation row of the world matrix is the object's world position, shared by the
    // arrows, the label and the start of the path.
    const D3DXVECTOR3 position(m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43);
    const DebugColor axisColors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        // Row `axis` of the world matrix is that local axis in world space. It is normalised so
        // every arrow is 10 units long whatever the object's scale: red for x, green for y, blue
        // for z.
        D3DXVECTOR3 direction(m_WorldMatrix(axis, 0), m_WorldMatrix(axis, 1), m_WorldMatrix(axis, 2));
        D3DXVec3Normalize(&direction, &direction);
        debug->AddArrow(ToDebug(position), ToDebug(position + direction * 10.0f), axisColors[axis]);
    }

    // Zero-initialised, so with no device the width and height stay 0, the test below always fails
    // and the name goes to the off-screen branch.
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice())
        device->GetViewport(&viewport);
    const D3DXVECTOR3 screen = DXUtil::ProjectToScreen(position);
    // The name is drawn at the projected point only when that point falls inside the viewport and
    // its z is positive.
    if (screen.x >= 0 && screen.x < viewport.Width && screen.y >= 0 && screen.y < viewport.Height && screen.z > 0) {
        debug->AddText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), m_Name.c_str(), {1, 1, 1, 1},
                       false);
    } else {
        // Off screen: against the edge on the side the object lies, as seen from the camera.
        bool right = screen.x >= static_cast<float>(viewport.Width) / 2;
        // With a current camera, the side comes from the sign of the camera-to-object vector along
        // the camera's right vector, which replaces the screen-half guess.
        if (g_pCurrentCamera) {
            const D3DXVECTOR3 toObject = position - *g_pCurrentCamera->GetPosition();
            right = D3DXVec3Dot(&toObject, &g_pCurrentCamera->m_Right) > 0;
        }
        // Clamped to [0, Height-1]. A height of 0 gives 0 rather than wrapping the unsigned
        // subtraction. Example: on a 720-pixel viewport, y = -40 gives 0 and y = 900 gives 719.
        const float y = std::min(std::max(screen.y, 0.0f), static_cast<float>(viewport.Height ? viewport.Height - 1 : 0));
        // Right-side labels start 100 pixels from the right edge. Viewports 100 pixels wide or
        // narrower put them at 0.
        const unsigned x = right && viewport.Width > 100 ? viewport.Width - 100 : 0;
        debug->AddText(x, static_cast<unsigned>(y), m_Name.c_str(), {1.0f, 0.7f, 0.7f, 1.0f}, false);
    }

    // A path needs at least two keys.
    if (GetKeyCount() < 2)
        return;
    D3DXMATRIX parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (m_pParent)
        parentWorld = m_pParent->m_WorldMatrix;
    // The path starts at the current position, so the first segment joins the object to its first
    // key.
    D3DXVECTOR3 previous = position;
    const DebugColor pathColor{1, 1, 1, 128.0f / 255.0f};
    for (const D3DXMATRIX& key : m_Keyframes) {
        // Keys are combined with the parent's world matrix, or with identity when there is no
        // parent, to place each point in the world.
        const D3DXMATRIX world = key * parentWorld;
        const D3DXVECTOR3 point(world._41, world._42, world._43);
        debug->AddLine(ToDebug(previous), ToDebug(point), pathColor);
        previous = point;
    }
}
