#pragma once
// The debug overlay's geometry: line segments and wire boxes collected during a frame and drawn by
// the shell afterwards.

#include <cstdint>
#include <vector>

struct DebugVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct DebugColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// 32-bit ARGB: a channel of 1 or more is 255, of 0 or less 0, else scaled and rounded.
uint32_t DebugColorToArgb(const DebugColor& color);

class CDebugInfo {
public:
    struct LineVertex {
        DebugVector3 position;
        uint32_t color = 0;
    };
    struct WireBox {
        DebugVector3 center;
        float edge = 0.0f;
        uint32_t color = 0;
    };

    // The process-wide overlay, created on first use.
    static CDebugInfo* Get();

    // Vertices are kept in pairs, one pair per line.
    void AddLine(const DebugVector3& from, const DebugVector3& to, uint32_t color);
    // An axis-aligned wire box centred on the point.
    void AddWireBox(const DebugVector3& center, float edge, uint32_t color);
    void Clear();

    const std::vector<LineVertex>& GetLines() const { return m_Lines; }
    const std::vector<WireBox>& GetBoxes() const { return m_Boxes; }

private:
    std::vector<LineVertex> m_Lines;
    std::vector<WireBox> m_Boxes;
};
