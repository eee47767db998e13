/*
 * Orbit camera driven each frame by ProcessInput from mouse and keys. Its state is the eye
 * position, target, look direction and roll. UpdateView rebuilds the view matrix and up vector
 * from that state, while the input and setter methods only change the state. The mouse turns the
 * look direction. Direction keys turn eye and look together about the origin, zoom keys move the
 * eye along the target line, and digit keys store, clear or restore numbered saved views. The
 * cursor reference and hidden-cursor state are file globals shared by every instance.
 */
#include "saver/variants/RoundControlledCamera.h"

#include "Foundation/Log.h"
#include "platform/desktop/InputQueries.h"
#include "platform/desktop/WindowMessages.h"

#include <algorithm>
#include <cmath>

namespace {

using platform::desktop::CursorPoint;
using platform::desktop::Input;

// Shared by every orbit camera.
CursorPoint g_ReferenceCursor;
// Set by the first ProcessInput, so that first frame starts with no mouse delta.
bool g_bReferenceSet = false;
// True while MouseLook has hidden the cursor; g_SavedCursor is where the cursor returns when
// looking ends.
bool g_bCursorHidden = false;
CursorPoint g_SavedCursor;

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Unit length; (0, 0, 0) for a vector without a direction.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    // Lengths at or below 1e-12 count as zero.
    return length > 1e-12f ? v / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &rotation);
    return out;
}

bool IsZero(const D3DXVECTOR3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Held when any of the top four bits of the key state is set.
bool Held(int key)
{
    return (static_cast<uint16_t>(Input().GetKeyState(key)) & 0xF000u) != 0;
}

}  // namespace

D3DXMATRIX BuildViewMatrixFromAxes(const D3DXVECTOR3& position, const D3DXVECTOR3& right, const D3DXVECTOR3& up,
                                   const D3DXVECTOR3& look)
{
    D3DXMATRIX m;
    // The columns are the right, up and look axes, so a point's dot products with them become its
    // view x, y and z. The bottom row subtracts the eye's component on each axis: an eye at (0, 0,
    // 5) with look (0, 0, 1) gives _43 = -5.
    m._11 = right.x, m._12 = up.x, m._13 = look.x, m._14 = 0.0f;
    m._21 = right.y, m._22 = up.y, m._23 = look.y, m._24 = 0.0f;
    m._31 = right.z, m._32 = up.z, m._33 = look.z, m._34 = 0.0f;
    m._41 = -Dot(position, right), m._42 = -Dot(position, up), m._43 = -Dot(position, look), m._44 = 1.0f;
    return m;
}

CRoundControlledCamera::CRoundControlledCamera(bool persist) : CControlledCamera("RoundControlledCamera"), m_bPersist(persist)
{
    // The default eye sits 20000 units up the z axis unless a saved view replaces it.
    m_Eye = {0.0f, 0.0f, 20000.0f};
    // Saved view 1 is restored only when persisting, when more than one state loaded, when record
    // 1 is in use and when all its values are finite.
    if (persist && LoadStates() > 1 && m_SavedViews[1].IsInUse() && RestoreFromRecord(1))
        m_bStateRestored = true;
    UpdateView();
}

CRoundControlledCamera::~CRoundControlledCamera()
{
    if (m_bPersist)
        SaveStates();
}

CControlledCamera* CRoundControlledCamera::Instance(bool persist)
{
    // Returns any controlled camera already installed. persist has effect only when this call
    // creates the camera.
    if (CControlledCamera* existing = GetInstance())
        return existing;
    return InstallInstance(std::make_unique<CRoundControlledCamera>(persist));
}

D3DXVECTOR3 CRoundControlledCamera::TargetToEye() const
{
    return Normalised(m_Eye - m_Target);
}

void CRoundControlledCamera::UpdateView()
{
    const D3DXVECTOR3 d = TargetToEye();
    const D3DXVECTOR3& u = m_LookDirection;
    // Roll turns d about the look direction before the cross product. Look u becomes the view's z
    // axis, s its side axis and f its up axis.
    const D3DXVECTOR3 rolled = Rotated(d, u, m_Roll);
    const D3DXVECTOR3 s = Normalised(Cross(u, rolled));
    // The eye at the target, or looking straight along d, has no view of its own: the last one stays.
    if (IsZero(d) || IsZero(s))
        return;
    const D3DXVECTOR3 f = Normalised(Cross(s, u));
    m_Up = f;
    m_View = BuildViewMatrixFromAxes(m_Eye, s, f, u);
    // The local matrix holds only the eye translation; orientation lives in m_View.
    D3DXMatrixTranslation(&m_LocalMatrix, m_Eye.x, m_Eye.y, m_Eye.z);
}

void CRoundControlledCamera::RecentreLook()
{
    const D3DXVECTOR3 d = TargetToEye();
    const D3DXVECTOR3 axis = Normalised(Cross(m_LookDirection, d));
    if (IsZero(axis))
        return;  // no plane through -d and the look direction: nothing to keep the side of
    // The new look makes an angle of (lower + upper) / 2 with -d: limits 0.2 and 0.6 put it 0.4
    // radians from pointing at the target.
    m_LookDirection = Rotated(-d, axis, (m_LowerLimit + m_UpperLimit) / 2.0f);
}

void CRoundControlledCamera::SetLookLimits(float lower, float upper)
{
    m_LowerLimit = lower;
    m_UpperLimit = upper;
    RecentreLook();
}

void CRoundControlledCamera::SetDistance(float r)
{
    // The eye becomes the unit target-to-eye direction times r. With the target at the origin, r =
    // 500 puts the eye 500 units out along the same line.
    m_Eye = TargetToEye() * r;
}

void CRoundControlledCamera::SetPositionAndLook(const D3DXVECTOR3& eye, const D3DXVECTOR3& look)
{
    m_Eye = eye;
    m_LookDirection = look;
    RecentreLook();
}

void CRoundControlledCamera::SetControlOptions(bool mouseNeedsLeftButton, bool rollKeys, bool zoomKeys,
                                               bool enforceLookLimits)
{
    m_bMouseNeedsLeftButton = mouseNeedsLeftButton;
    m_bRollKeys = rollKeys;
    m_bZoomKeys = zoomKeys;
    m_bEnforceLookLimits = enforceLookLimits;
}

bool CRoundControlledCamera::IsControlKey(int key) const
{
    // The mouse button, Ctrl, Caps Lock, the digits and 255 always count. The remaining keys
    // depend on the letter-key mode.
    if (key == VK_LBUTTON || key == VK_CONTROL || key == VK_CAPITAL || (key >= '0' && key <= '9') || key == 255)
        return true;
    if (m_bLetterKeys)
        return key == 'A' || key == 'D' || key == 'F' || key == 'R' || key == 'S' || key == 'W';
    return key == VK_NEXT || key == VK_END || key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN ||
           key == VK_INSERT || key == VK_DELETE;
}

void CRoundControlledCamera::ResetSharedCursorState()
{
    // Clears the shared state without showing the cursor again.
    g_ReferenceCursor = {};
    g_bReferenceSet = false;
    g_bCursorHidden = false;
    g_SavedCursor = {};
}

void CRoundControlledCamera::MouseLook(int& x, int& y)
{
    // The cursor is hidden and its position saved only on the first MouseLook after it was shown.
    if (!g_bCursorHidden) {
        Input().ShowCursor(false);
        g_SavedCursor = {x, y};
        g_bCursorHidden = true;
    }
    // Kept inside the box: the reference moves along, so leaving it makes no jump of the view.
    if (x < 10 || x > 400) {
        // Example: x = 405 becomes 200 and the reference moves by -205, so x minus the reference
        // keeps its value.
        g_ReferenceCursor.x += 200 - x;
        x = 200;
    }
    if (y < 10 || y > 400) {
        g_ReferenceCursor.y += 200 - y;
        y = 200;
    }
    Input().SetCursorPos(x, y);
    const int dx = x - g_ReferenceCursor.x;
    const int dy = y - g_ReferenceCursor.y;
    if (dx == 0 && dy == 0)
        return;
    const D3DXVECTOR3 d0 = TargetToEye();
    const D3DXVECTOR3 rolled = Rotated(d0, m_LookDirection, m_Roll);
    // dx turns the look about the rolled target-to-eye axis at 0.002 radians per pixel, and dy
    // tilts it at 0.0003: 50 pixels right turns it by -0.1 radians.
    D3DXVECTOR3 u = Rotated(m_LookDirection, rolled, static_cast<float>(dx) * -0.002f);
    const D3DXVECTOR3 horizontal = u;
    u = Rotated(u, Cross(u, rolled), static_cast<float>(dy) * -0.0003f);
    if (m_bEnforceLookLimits) {
        u = Normalised(u);
        // This is the angle between -d0 and the new look. Outside the limits the tilt is dropped
        // and only the horizontal turn is kept; the negated range test also sends a NaN angle to
        // that fallback.
        const float angle = std::acos(std::clamp(-Dot(d0, u), -1.0f, 1.0f));
        if (!(angle >= m_LowerLimit && angle <= m_UpperLimit))
            u = horizontal;
    }
    m_LookDirection = u;
}

void CRoundControlledCamera::ProcessInput()
{
    CursorPoint cursor;
    Input().GetCursorPos(&cursor);
    if (!g_bReferenceSet) {
        g_ReferenceCursor = cursor;
        g_bReferenceSet = true;
    }
    const bool letters = m_bLetterKeys;
    const bool left = Held(letters ? 'A' : VK_LEFT);
    const bool right = Held(letters ? 'D' : VK_RIGHT);
    const bool up = Held(letters ? 'W' : VK_UP);
    const bool down = Held(letters ? 'S' : VK_DOWN);
    const bool zoomOut = Held(letters ? 'R' : VK_END);
    const bool zoomIn = Held(letters ? 'F' : VK_INSERT);

    int x = cursor.x;
    int y = cursor.y;
    // Without the left-button requirement, the mouse always looks. With it, releasing the button
    // puts the cursor back at its saved spot and shows it.
    if (!m_bMouseNeedsLeftButton || Held(VK_LBUTTON)) {
        MouseLook(x, y);
    } else if (g_bCursorHidden) {
        Input().SetCursorPos(g_SavedCursor.x, g_SavedCursor.y);
        Input().ShowCursor(true);
        g_bCursorHidden = false;
    }
    // The reference takes the final, possibly re-centred position, so the next frame's delta
    // counts only new movement.
    g_ReferenceCursor = {x, y};

    if (left || right || up || down) {
        const D3DXVECTOR3 d = TargetToEye();
        const D3DXVECTOR3 c = Cross(m_LookDirection, d);
        // Eye and look direction turn together about an axis through the world origin.
        auto orbit = [this](const D3DXVECTOR3& axis, float angle) {
            // A point 1000 units along the look turns with the eye, so afterwards the look still
            // aims at the same rotated point.
            const D3DXVECTOR3 ahead = m_Eye + 1000.0f * m_LookDirection;
            m_Eye = Rotated(m_Eye, axis, angle);
            m_LookDirection = Normalised(Rotated(ahead, axis, angle) - m_Eye);
        };
        if (left || right)
            orbit(Normalised(Cross(d, c)), left ? -0.01f : 0.01f);
        if (up || down)
            orbit(Normalised(c), up ? -0.01f : 0.01f);
    }
    if (m_bZoomKeys && (zoomOut || zoomIn))
        m_Eye = m_Eye + TargetToEye() * ((zoomOut ? 1.0f : -1.0f) * 100.0f);
    if (m_bRollKeys) {
        // Delete wins when both roll keys are held.
        if (Held(VK_DELETE))
            m_Roll -= 0.01f;
        else if (Held(VK_NEXT))
            m_Roll += 0.01f;
    }
    // A held digit acts on every frame it is held. Ctrl stores, Shift clears, and otherwise an
    // in-use view is restored; Ctrl wins over Shift.
    for (int i = 0; i < kSavedViewCount; ++i) {
        if (!Held('0' + i))
            continue;
        if (Held(VK_CONTROL))
            StoreToRecord(i);
        else if (Held(VK_SHIFT))
            m_SavedViews[static_cast<std::size_t>(i)].SetInUse(false);
        else if (m_SavedViews[static_cast<std::size_t>(i)].IsInUse())
            RestoreFromRecord(i);
    }
}

void CRoundControlledCamera::StoreToRecord(int index)
{
    ControlledCameraRecord& record = m_SavedViews[static_cast<std::size_t>(index)];
    // Each field and the in-use flag are overwritten.
    record.SetVector(ControlledCameraRecord::kEye, m_Eye);
    record.SetVector(kTarget, m_Target);
    record.SetVector(kLook, m_LookDirection);
    record.SetFloat(kRoll, m_Roll);
    record.SetFloat(ControlledCameraRecord::kFieldOfView, m_Fov);
    record.SetFloat(ControlledCameraRecord::kNear, m_Near);
    record.SetFloat(ControlledCameraRecord::kFar, m_Far);
    record.SetInUse(true);
}

bool CRoundControlledCamera::RestoreFromRecord(int index)
{
    // An index outside the saved views fails without touching the camera.
    if (index < 0 || index >= kSavedViewCount)
        return false;
    const ControlledCameraRecord& record = m_SavedViews[static_cast<std::size_t>(index)];
    for (std::size_t offset : {std::size_t{0}, std::size_t{4}, std::size_t{8}, std::size_t{12}, std::size_t{16},
                               std::size_t{20}, std::size_t{24}, std::size_t{28}, std::size_t{32},
                               ControlledCameraRecord::kFar, ControlledCameraRecord::kNear,
                               ControlledCameraRecord::kFieldOfView, kRoll}) {
        // Every listed float is checked before any member is assigned, so a record with one NaN or
        // infinity changes nothing.
        if (!std::isfinite(record.GetFloat(offset))) {
            LogPrintf(g_Log, "Saved camera view %d holds a value that is not a number: not restored\n", index);
            return false;
        }
    }
    // These are state changes only; the view reflects them after the next UpdateView.
    m_Near = record.GetFloat(ControlledCameraRecord::kNear);
    m_Far = record.GetFloat(ControlledCameraRecord::kFar);
    m_Eye = record.GetVector(ControlledCameraRecord::kEye);
    m_LookDirection = record.GetVector(kLook);
    m_Target = record.GetVector(kTarget);
    m_Roll = record.GetFloat(kRoll);
    m_Fov = record.GetFloat(ControlledCameraRecord::kFieldOfView);
    return true;
}
