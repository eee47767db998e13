/*
 * Keeps timed text messages on one clock and draws them each frame with fade-in, fade-out and a
 * drop shadow. A message starts after its delay and is removed once its duration has passed; Get
 * gives one process-wide instance on a local timer.
 */
#include "D3DApplication/ScreenMessages.h"

#include "Utils/Timer.h"

#include <algorithm>

CScreenMessages& CScreenMessages::Get()
{
    // Never deleted, so the clock lambda stays valid however late the instance is used.
    static CLocalTimer* timer = new CLocalTimer();  // lives as long as the process
    static CScreenMessages instance([] { return timer->GetTime(); });
    return instance;
}

CScreenMessages::CScreenMessages(std::function<double()> clock) : m_Clock(std::move(clock)) {}

void CScreenMessages::Add(const std::string& text, float x, float y, const FontColor& color, float scale, float delay,
                          float duration)
{
    Message m;
    m.text = text;
    m.start = static_cast<float>(m_Clock()) + delay;
    m.duration = duration;
    m.x = x;
    m.y = y;
    m.color = color;
    m.scale = scale;
    m_Messages.push_back(std::move(m));
}

void CScreenMessages::Draw(IOverlayFont& font)
{
    const float now = static_cast<float>(m_Clock());
    // Expired messages are dropped before drawing; those still waiting out their delay stay and
    // are skipped below.
    m_Messages.erase(std::remove_if(m_Messages.begin(), m_Messages.end(),
                                    [now](const Message& m) { return now - m.start > m.duration; }),
                     m_Messages.end());
    for (Message& m : m_Messages) {
        const float t = now - m.start;
        if (!(t > 0.0f && t < m.duration))
            continue;
        float a = m.color.a;
        // Alpha ramps linearly at both ends: with a fade-in of 0.5 and t of 0.25 the alpha is
        // halved.
        if (t < m_fFadeIn)
            a *= t / m_fFadeIn;
        if (t > m.duration - m_fFadeOut)
            a *= (m.duration - t) / m_fFadeOut;
        m.alpha = static_cast<int>(a * 255.0f);
        // A black copy at the message's position, then the coloured text offset by the shadow
        // amounts, both with the faded alpha.
        font.DrawText(m.text.c_str(), {m.x, m.y}, FontColor{0, 0, 0, a}, m.scale);
        font.DrawText(m.text.c_str(), {m.x - m_fShadowX, m.y - m_fShadowY}, FontColor{m.color.r, m.color.g, m.color.b, a},
                      m.scale);
    }
}
