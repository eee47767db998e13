#pragma once
// Timed texts over the scene: each message shows up after its delay, fades in, stays, fades out
// and is removed; drawn with a black shadow.

#include "Engine/Font.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTimer;

class CScreenMessages {
public:
    struct Message {
        std::string text;
        float start = 0.0f;
        float duration = 0.0f;
        float x = 0.0f, y = 0.0f;
        FontColor color;
        float scale = 1.0f;
        int alpha = 0;
    };

    // The process-wide list, created on first use.
    static CScreenMessages& Get();
    // A list on its own clock (seconds); tests give a fake one.
    explicit CScreenMessages(std::function<double()> clock);

    void Add(const std::string& text, float x, float y, const FontColor& color, float scale, float delay, float duration);
    // Removes expired messages and queues the visible ones on the font.
    void Draw(IOverlayFont& font);
    double Now() const { return m_Clock(); }

    float m_fFadeIn = 0.25f;
    float m_fFadeOut = 0.25f;
    float m_fShadowX = 0.8f;
    float m_fShadowY = 0.9f;
    std::vector<Message> m_Messages;

private:
    std::function<double()> m_Clock;
};
