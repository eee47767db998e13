/*
 * Drives the sun's flares each frame: Render projects the light's translation to the screen, asks
 * UpdateVisibility (the occlusion query, then Fade) how visible the sun is, and scales that level
 * by AngleFactor from the camera's view direction. It then places each flare's billboard on the
 * line from the sun through the screen centre. Init binds the tuning keys to members and to the
 * flares through links kept in m_Links. Until those links run, both fade times are zero and every
 * fade is instant.
 */
#include "scenery/environment/LensFlares.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "scenery/environment/PointOcclusionQuery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Converts the tuned angles, which are given in degrees, to radians.
constexpr float kDegrees = 0.017453292f;
constexpr float kFlarePi = std::numbers::pi_v<float>;
constexpr D3DCOLOR kQueryColor = 0xFF787878u;

// t / total, or 1 (the fade is over) when the total is not above 0.
float FadeFraction(float t, float total) { return total > 0.0f ? t / total : 1.0f; }

}  // namespace

LensFlaresSystem::LensFlaresSystem(IDirect3DDevice9* device, const D3DXMATRIX& source, uint32_t centreX,
                                   uint32_t centreY, CTimer* clock)
    : m_SourceMatrix(source), m_CentreX(centreX), m_CentreY(centreY),
      m_FadeTimer(clock ? clock : GetGlobalTimer()), m_pDevice(device)
{
}

LensFlaresSystem::~LensFlaresSystem() = default;

void LensFlaresSystem::AddFlare(std::unique_ptr<BillBoard> billboard, float position, float alpha)
{
    LensFlare flare;
    flare.billboard = std::move(billboard);
    flare.position = position;
    flare.alpha = alpha;
    m_Flares.push_back(std::move(flare));
}

void LensFlaresSystem::Init(const std::string& prefix, TuningControl& tuning, float pixelScale)
{
    // Clearing first makes a repeated Init replace the earlier links instead of adding to them.
    m_Links.clear();
    tuning.Get(prefix + "HideTime", 1.0f);
    tuning.Get(prefix + "ShowTime", 1.0f);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + "HideTime", prefix + "ShowTime", [this](float hide, float show) {
        m_HideTime = hide;
        m_ShowTime = show;
    }));
    tuning.Get(prefix + "HideAngleMin", 0.5f);
    tuning.Get(prefix + "HideAngleMax", 7.0f);
    m_Links.emplace_back(
        tuning.AddParameterLink2(prefix + "HideAngleMin", prefix + "HideAngleMax", [this](float low, float high) {
            m_HideAngleMin = low * kDegrees;
            m_HideAngleMax = high * kDegrees;
        }));
    for (size_t n = 0; n < m_Flares.size(); ++n) {
        char flarePrefix[32];
        // The precision pads the index to two digits: with prefix "Sun." the third flare reads
        // "Sun.Flare02.Size".
        std::snprintf(flarePrefix, sizeof flarePrefix, "Flare%.02i.", static_cast<int>(n));
        const std::string key = prefix + flarePrefix;
        LensFlare* flare = &m_Flares[n];
        tuning.Get(key + "Size", 200.0f);
        m_Links.emplace_back(tuning.AddParameterLink(key + "Size", [flare, pixelScale](float size) {
            // Truncated to whole pixels, e.g. size 200 at scale 1.5 gives 300; a negative result
            // leaves the billboard at size 0.
            flare->pixelSize = static_cast<int>(pixelScale * size);
            flare->billboard->m_Size = static_cast<uint32_t>(std::max(0, flare->pixelSize));
        }));
        // The default spreads the flares out from the sun: flare 0 sits at 0.1 and flare 2 at 0.3.
        tuning.Get(key + "Position", static_cast<float>(n + 1) * 0.1f);
        m_Links.emplace_back(tuning.AddParameterLink(key + "Position", [flare](float value) { flare->position = value; }));
        tuning.Get(key + "Alpha", 1.0f);
        m_Links.emplace_back(tuning.AddParameterLink(key + "Alpha", [flare](float value) { flare->alpha = value; }));
    }
    tuning.Get(prefix + "ShowDebugInfo", 0.0f);
    m_Links.emplace_back(
        tuning.AddParameterLink(prefix + "ShowDebugInfo", [this](float value) { m_bShowDebugInfo = value != 0.0f; }));
}

void LensFlaresSystem::LogQueryFailure(const char* what)
{
    // Only the first failure is logged, whichever kind it was.
    if (m_bQueryFailureLogged)
        return;
    m_bQueryFailureLogged = true;
    LogPrintf(g_Log, "Lens flares: the sun's occlusion query %s; the flares stay hidden while it does\n", what);
}

std::optional<bool> LensFlaresSystem::QuerySunPixel(const SpecularScreenVertex& sun)
{
    switch (m_SunQuery.Update(m_pDevice, sun, kQueryTimeoutSeconds)) {
    case PointQueryResult::Seen: return true;
    case PointQueryResult::Hidden: return false;
    case PointQueryResult::NotCreated:
    case PointQueryResult::NotReady: return std::nullopt;
    case PointQueryResult::TimedOut: LogQueryFailure("timed out"); return std::nullopt;
    // Failed falls out of the switch to the shared log line, as does any value the switch does not
    // list.
    case PointQueryResult::Failed: break;
    }
    LogQueryFailure("failed");
    return std::nullopt;
}

float LensFlaresSystem::UpdateVisibility(const SpecularScreenVertex& sun)
{
    // Behind the camera the projection mirrors the sun into the picture: not seen, on every device.
    bool seen = false;
    // Written as a negation so that a NaN rhw also counts as not seen.
    if (!(sun.rhw > 0.0f)) {
        // An answer about the mirrored point would be stale when the sun comes round again.
        m_SunQuery.Reset();
    } else {
        const std::optional<bool> answer = QuerySunPixel(sun);
        // No answer leaves the fade state untouched, so the fade resumes where it stopped once
        // answers return.
        if (!answer)
            return 0.0f;
        seen = *answer;
    }
    return Fade(seen);
}

float LensFlaresSystem::Fade(bool seen)
{
    // The first frame jumps straight to the end state: seen stays at the initial level of 1,
    // unseen drops to 0 with no fade.
    if (m_bFirstFrame) {
        if (seen) {
            m_FadeTimer.SetTime(m_ShowTime);
        } else {
            m_FadeTimer.SetTime(m_HideTime);
            m_Visibility = 0.0f;
        }
        m_bFirstFrame = false;
    }
    const float previous = m_Visibility;
    const float t = static_cast<float>(m_FadeTimer.GetTime());
    if (seen) {
        // Reversing mid-fade keeps the level: with HideTime 1 and ShowTime 2, at t 0.25 into a
        // hide (level 0.75) the timer is set to 0.75 × 2 = 1.5, and 1.5 / 2 gives 0.75 again.
        if (m_bHiding) {
            // Continues from the same point of the fade.
            m_bHiding = false;
            m_bShowing = true;
            m_FadeTimer.SetTime((1.0f - FadeFraction(t, m_HideTime)) * m_ShowTime);
            return m_Visibility;
        }
        // A show starting from hidden restarts the timer and keeps the old level for this frame.
        if (!m_bShowing && previous < 0.01f) {
            m_bShowing = true;
            m_FadeTimer.SetTime(0.0f);
            return m_Visibility;
        }
        // A show time of 0 or less ends the fade at once with full visibility.
        if (t > m_ShowTime || m_ShowTime <= 0.0f) {
            m_Visibility = 1.0f;
            m_bShowing = false;
        } else {
            m_Visibility = FadeFraction(t, m_ShowTime);
        }
        return m_Visibility;
    }
    if (m_bShowing) {
        m_bShowing = false;
        m_bHiding = true;
        m_FadeTimer.SetTime((1.0f - FadeFraction(t, m_ShowTime)) * m_HideTime);
        return m_Visibility;
    }
    // A hide starting from visible restarts the timer and keeps the old level for this frame.
    if (!m_bHiding && previous > 0.01f) {
        m_bHiding = true;
        m_FadeTimer.SetTime(0.0f);
        return m_Visibility;
    }
    if (t > m_HideTime || m_HideTime <= 0.0f) {
        m_Visibility = 0.0f;
        m_bHiding = false;
    } else {
        m_Visibility = 1.0f - FadeFraction(t, m_HideTime);
    }
    return m_Visibility;
}

float LensFlaresSystem::AngleFactor(float angle) const
{
    // When the bounds are equal, inverted or NaN, the factor is a step at the lower bound.
    if (!(m_HideAngleMax > m_HideAngleMin))
        return angle > m_HideAngleMin ? 1.0f : 0.0f;
    // With bounds of 3° and 10°, an angle of 6.5° gives (6.5 − 3) / 7 = 0.5.
    return std::clamp((angle - m_HideAngleMin) / (m_HideAngleMax - m_HideAngleMin), 0.0f, 1.0f);
}

void LensFlaresSystem::Render(Camera* camera)
{
    SpecularScreenVertex sun{0, 0, 0, 0, kQueryColor, kQueryColor, 0, 0};
    ProjectToScreen(m_pDevice, m_SourceMatrix, sun);
    const float centreX = static_cast<float>(m_CentreX), centreY = static_cast<float>(m_CentreY);
    // The sun reflected through the centre: with the centre at (400, 300) and the sun at (500,
    // 250), the mirror point is (300, 350).
    const float mirrorX = 2.0f * centreX - sun.x, mirrorY = 2.0f * centreY - sun.y;

    // Each flare turned to lie along the line through the centre.
    float dx = sun.x - centreX, dy = sun.y - centreY;
    const float length = std::sqrt(dx * dx + dy * dy);
    // When the sun sits on the centre the direction is zero, and the rotation comes out 0.
    dx = length > 0.0f ? dx / length : 0.0f;
    dy = length > 0.0f ? dy / length : 0.0f;
    // asin covers only −π/2..π/2, so a sun above the centre (dy < 0) is reflected into the other
    // half: straight above gives −π, straight right gives −π/2.
    float rotation = std::asin(std::clamp(-dx, -1.0f, 1.0f));
    if (dy < 0.0f)
        rotation = rotation > 0.0f ? kFlarePi - rotation : -kFlarePi - rotation;

    // The visibility is updated before the early return, so the query and the fade keep running
    // while the flares are hidden.
    const float visibility = UpdateVisibility(sun);

    float angleFactor = 1.0f;
    if (camera) {
        camera->UpdateView();
        // The third column of the view matrix is the camera's look axis in world space.
        D3DXVECTOR3 forward(camera->m_View._13, camera->m_View._23, camera->m_View._33);
        D3DXVec3Normalize(&forward, &forward);
        const D3DXVECTOR3* eye = camera->GetPosition();
        D3DXVECTOR3 toSun(m_SourceMatrix._41 - eye->x, m_SourceMatrix._42 - eye->y, m_SourceMatrix._43 - eye->z);
        D3DXVec3Normalize(&toSun, &toSun);
        // Rounding can push the dot product just outside ±1, which would make acos return NaN.
        angleFactor = AngleFactor(std::acos(std::clamp(D3DXVec3Dot(&forward, &toSun), -1.0f, 1.0f)));
    }

    // The glow sprites are updated every frame, even when the flares are not drawn.
    if (m_pGlowSprites)
        m_pGlowSprites->Update(camera);

    const float k = visibility * angleFactor;
    // A level of 0.01 or below, or a NaN, draws nothing.
    if (!(k > 0.01f))
        return;
    for (LensFlare& flare : m_Flares) {
        const float t = flare.position;
        BillBoard& billboard = *flare.billboard;
        // Moves linearly from the sun (t = 0) to the mirror point (t = 1), passing the centre at
        // 0.5.
        billboard.m_Placement._41 = (1.0f - t) * sun.x + t * mirrorX;
        billboard.m_Placement._42 = (1.0f - t) * sun.y + t * mirrorY;
        // For example, a level of 0.8 and a flare alpha of 0.5 give 0.4 × 255, truncated to 102.
        billboard.m_Alpha = static_cast<uint8_t>(std::clamp(k * flare.alpha, 0.0f, 1.0f) * 255.0f);
        billboard.m_Rotation = rotation;
        billboard.Render();
    }
}
