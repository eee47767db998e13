#pragma once
// The renderer's collector of debug output: coloured lines, triangles and ready-made shapes in world
// space, and text at screen positions. Immediate text is drawn at the call; everything else is kept
// for the frame and dropped, not drawn, at the next Clear (the scene clears at the start of each
// scene render).

#include "Utils/Font.h"

#include <cstdint>
#include <memory>
#include <string>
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

// 32-bit ARGB: a channel of 1 or more is 255, of 0 or less 0, else trunc(value x 255 + 0.5).
uint32_t DebugColorToArgb(const DebugColor& color);

struct DebugVertex {
    DebugVector3 position;
    uint32_t color = 0;
};

DebugVertex MakeDebugVertex(const DebugVector3& position, const DebugColor& color);

// Vertices with an index each, in order: two consecutive ones make a line, three a triangle.
struct DebugBatch {
    std::vector<DebugVertex> vertices;
    std::vector<uint32_t> indices;
    void Add(const DebugVertex& vertex)
    {
        vertices.push_back(vertex);
        indices.push_back(static_cast<uint32_t>(vertices.size() - 1));
    }
    void Clear()
    {
        vertices.clear();
        indices.clear();
    }
};

class CDebugInfo {
public:
    // The instance, created on first use.
    static CDebugInfo* Instance();

    void AddLine(const DebugVector3& from, const DebugVector3& to, const DebugColor& color);
    void AddTriangle(const DebugVector3& a, const DebugVector3& b, const DebugVector3& c, const DebugColor& color);
    // Six triangles: a head one unit long beyond `to` and a thin shaft, in absolute world units.
    void AddArrow(const DebugVector3& from, const DebugVector3& to, const DebugColor& color);
    // Twelve lines of a double pyramid: the square of side `size` at the centre's height and lines
    // from its corners to apexes 0.75 x size above and below.
    void AddWireBox(const DebugVector3& centre, float size, const DebugColor& color);
    void AddCircle(const DebugVector3& centre, const DebugVector3& normal, float radius, const DebugColor& color);
    // A wire sphere of three circles about the axes.
    void AddPrimitive(const DebugVector3& centre, float radius, const DebugColor& color);
    // Immediate text is drawn now into whatever is being rendered; other text waits for the frame
    // and is dropped at the next Clear.
    void AddText(unsigned x, unsigned y, const char* text, const DebugColor& color, bool immediate);
    void SetConsoleLayout(int x, int y, int lineHeight);
    void Clear();

    // Formatted lines (DebugInfoText.cpp): printf-formatted into 2,048 characters (longer output is
    // cut at 2,046), kept until the next Clear for whoever reads them; nothing draws them.
    void AddFormattedLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool HasFormattedLines() const { return !m_FormattedLines.empty(); }
    const std::vector<std::string>& GetFormattedLines() const { return m_FormattedLines; }

    const DebugBatch& GetLines() const { return m_Lines; }
    const DebugBatch& GetTriangles() const { return m_Triangles; }
    const CachedText& GetDeferredText() const { return *m_DeferredText; }
    const CachedText& GetImmediateText() const { return *m_ImmediateText; }
    int GetConsoleLine() const { return m_ConsoleLine; }

private:
    CDebugInfo();
    bool LoadFont(bool logFailure);

    DebugBatch m_Lines;
    DebugBatch m_Unused;
    DebugBatch m_Triangles;
    std::unique_ptr<Font> m_Font;
    std::unique_ptr<CachedText> m_DeferredText;
    std::unique_ptr<CachedText> m_ImmediateText;
    std::unique_ptr<CachedText> m_UnusedText;
    int m_ConsoleX = 0, m_ConsoleY = 0, m_ConsoleLineHeight = 0;
    int m_ConsoleLine = 0;
    bool m_bFontLoaded = false;
    bool m_bFontRetried = false;
    std::vector<std::string> m_FormattedLines;
};
