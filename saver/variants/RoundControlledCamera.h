#pragma once
// The orbit camera: travels on a sphere around the world origin, looks around with the mouse within
// limits measured from the direction toward the target, zooms and rolls with keys, and keeps ten
// saved views that digit keys store (with Ctrl), clear (with Shift) and recall. A build variant of
// the engine: nothing in the running system creates it.

#include "Scene/ControlledCamera.h"

class CRoundControlledCamera : public CControlledCamera {
public:
    // Record offsets of the orbit camera's own fields; 36..99 stay the free-fly camera's.
    static constexpr std::size_t kTarget = 12;
    static constexpr std::size_t kLook = 24;
    static constexpr std::size_t kRoll = 124;

    // With persist, the saved views are read now and written when the camera goes.
    explicit CRoundControlledCamera(bool persist);
    ~CRoundControlledCamera() override;

    // The slot's camera, creating an orbit camera (and the input timer) when the slot is empty.
    static CControlledCamera* Instance(bool persist);

    void UpdateView() override;
    void ProcessInput() override;
    bool IsControlKey(int virtualKey) const override;

    // Stores the limits (radians from the direction toward the target) and re-centres the look.
    void SetLookLimits(float lower, float upper);
    // The eye at distance r from the world origin, in its present direction.
    void SetDistance(float r);
    const D3DXVECTOR3& GetLookDirection() const { return m_LookDirection; }
    void SetPositionAndLook(const D3DXVECTOR3& eye, const D3DXVECTOR3& look);
    void SetControlOptions(bool mouseNeedsLeftButton, bool rollKeys, bool zoomKeys, bool enforceLookLimits);
    // Takes the view of a saved record; false (logged, nothing changed) for a record holding a
    // value that is not finite.
    bool RestoreFromRecord(int index);
    // Tests: forget the cursor state all orbit cameras share.
    static void ResetSharedCursorState();

    bool m_bPersist = false;
    D3DXVECTOR3 m_Target{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_LookDirection{0.0f, 1.0f, 0.0f};
    float m_Roll = 0.0f;
    float m_LowerLimit = 0.5235988f;
    float m_UpperLimit = 2.0943952f;
    bool m_bMouseNeedsLeftButton = true;
    bool m_bRollKeys = true;
    bool m_bEnforceLookLimits = false;
    bool m_bZoomKeys = true;

private:
    // d: the unit direction from the target to the eye.
    D3DXVECTOR3 TargetToEye() const;
    void RecentreLook();
    void StoreToRecord(int index);
    void MouseLook(int& x, int& y);
};

// A view matrix with the given axes as columns and the eye's projections in the last row.
D3DXMATRIX BuildViewMatrixFromAxes(const D3DXVECTOR3& position, const D3DXVECTOR3& right, const D3DXVECTOR3& up,
                                   const D3DXVECTOR3& look);
