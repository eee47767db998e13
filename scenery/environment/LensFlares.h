#pragma once
// The sun's lens flares: screen sprites on the line from the sun's screen position through the
// screen centre. An occlusion query of the sun's projected pixel tells whether the sun is seen; the
// flares fade in and out over the tuned times when that answer changes, and fade out while the
// camera looks almost straight at the sun.

#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/environment/BillBoard.h"
#include "scenery/environment/GlowSprites.h"
#include "scenery/environment/PointOcclusionQuery.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Camera;

struct LensFlare {
    std::unique_ptr<BillBoard> billboard;
    int pixelSize = static_cast<int>(BillBoard::kDefaultSize);
    float position = 0.0f;  // 0 at the sun, 0.5 at the screen centre, 1 at the sun's mirror point
    float alpha = 1.0f;
};

class LensFlaresSystem {
public:
    // The longest wait for a query's answer before the frame counts it as failed.
    static constexpr double kQueryTimeoutSeconds = 0.1;

    // source: the light's world matrix (its translation is the sun); centre: half the viewport.
    // The fade clock follows the global timer unless another is given.
    LensFlaresSystem(IDirect3DDevice9* device, const D3DXMATRIX& source, uint32_t centreX, uint32_t centreY,
                     CTimer* clock = nullptr);
    ~LensFlaresSystem();
    LensFlaresSystem(const LensFlaresSystem&) = delete;
    LensFlaresSystem& operator=(const LensFlaresSystem&) = delete;

    // Takes the billboard; the flare's size, place and alpha come from Init's keys.
    void AddFlare(std::unique_ptr<BillBoard> billboard, float position, float alpha);
    // Links prefix + "ShowTime"/"HideTime", "HideAngleMin"/"HideAngleMax", per flare
    // "Flare%02i.Size"/".Position"/".Alpha", and "ShowDebugInfo"; a missing key is created with
    // its default. Each link runs at once.
    void Init(const std::string& prefix, TuningControl& tuning, float pixelScale);

    // Per frame, with the fog off: the query, the fade, and the flares when they show.
    void Render(Camera* camera);

    // The query and the fade for the projected sun: the level 0..1. The answer is the previous
    // frame's query (this frame's is only issued), so the fade follows the sun one frame late. A sun
    // behind the camera (rhw not positive) is not seen; before the first answer, and when a query
    // fails, errs or times out, the level is 0 and the fade stays as it was.
    float UpdateVisibility(const SpecularScreenVertex& sun);
    // The fade step alone, for the answer seen.
    float Fade(bool seen);
    // 0 within hideAngleMin of the sun, 1 beyond hideAngleMax, linear between (a hard edge when the
    // two are equal).
    float AngleFactor(float angle) const;

    const std::deque<LensFlare>& GetFlares() const { return m_Flares; }
    // Takes the set (a set attached before is destroyed); Render updates it each frame.
    void AttachGlowSprites(std::unique_ptr<GlowSpriteSet> sprites) { m_pGlowSprites = std::move(sprites); }
    GlowSpriteSet* GetGlowSprites() const { return m_pGlowSprites.get(); }

    D3DXMATRIX m_SourceMatrix;
    float m_HideTime = 0.0f, m_ShowTime = 0.0f;
    uint32_t m_CentreX, m_CentreY;
    CLocalTimer m_FadeTimer;
    bool m_bFirstFrame = true;
    bool m_bHiding = false;
    bool m_bShowing = false;
    float m_Visibility = 1.0f;
    bool m_bAlphaFromColor = true;
    float m_HideAngleMin = 0.05235988f;  // 3 degrees
    float m_HideAngleMax = 0.17453294f;  // 10 degrees
    bool m_bShowDebugInfo = false;
    // The sun's query; its time-out runs on the wall clock unless a test gives another.
    LatePointQuery m_SunQuery;

private:
    // Whether the pixel passed; nothing when the query could not be made or answered.
    std::optional<bool> QuerySunPixel(const SpecularScreenVertex& sun);
    void LogQueryFailure(const char* what);

    IDirect3DDevice9* m_pDevice;  // not owned
    std::unique_ptr<GlowSpriteSet> m_pGlowSprites;
    // A deque: the tuning links point at their flares, and a flare added later must not move them.
    std::deque<LensFlare> m_Flares;
    std::vector<TuningControl::CScopedLink> m_Links;
    bool m_bQueryFailureLogged = false;
};
