#pragma once
// The overlay font as the engine's text overlays see it: the tuning editor and the debug labels draw
// through this interface; the bitmap font's CachedText (Utils/Font.h) implements it, so the name
// Font stays with the bitmap font itself. Text is UTF-8. Text is queued and drawn after
// the rectangles of the same frame, so a rectangle given after its text still lies behind it.

struct FontColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

struct FontPosition {
    float x = 0.0f;
    float y = 0.0f;
};

class IOverlayFont {
public:
    virtual ~IOverlayFont() = default;

    // Queues the text at the position (rounded to whole pixels) in the colour and scale; returns its
    // width in pixels at that scale.
    virtual int DrawText(const char* text, FontPosition position, FontColor color, float scale) = 0;

    // A filled rectangle on the overlay, in pixels.
    virtual void DrawRect(int left, int top, int right, int bottom, FontColor color) = 0;

    // Height of one text line in pixels at scale 1.
    virtual int GetLineHeight() const = 0;
};
