#pragma once
// The renderer's collector of debug output: coloured lines, triangles and ready-made shapes in world
// space, and text at screen positions. Immediate text is drawn at the call; everything else is kept
// for the frame and dropped, not drawn, at the next Clear (the scene clears at the start of each
// scene render). The engine's development build also draws the collection (Render), with screen
// lines, more shapes, projected labels, value graphs, console lines and timed messages.

#include "Utils/Font.h"
#include "Utils/Timer.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGraphicsDevice;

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
    static constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    DebugVector3 position;
    uint32_t color = 0;
};

DebugVertex MakeDebugVertex(const DebugVector3& position, const DebugColor& color);

// A pre-transformed vertex in pixels (z 0, rhw 1).
struct ScreenVertex {
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    float x = 0.0f, y = 0.0f, z = 0.0f, rhw = 1.0f;
    uint32_t color = 0;
};

struct DebugPoint2 {
    float x = 0.0f;
    float y = 0.0f;
};

// Vertices with an index each, in order: two consecutive ones make a line, three a triangle. The
// renderer only collects and clears them; Render (DebugInfoRender.cpp) copies the whole batch into
// pooled dynamic buffers, made on the first render with data and replaced only when outgrown.
template <class Vertex>
class SimpleMesh {
public:
    explicit SimpleMesh(D3DPRIMITIVETYPE primitive) : m_Primitive(primitive) {}

    uint32_t AddVertex(const Vertex& vertex)
    {
        vertices.push_back(vertex);
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    void AddIndex(uint32_t index) { indices.push_back(index); }
    void Add(const Vertex& vertex) { AddIndex(AddVertex(vertex)); }
    // Capacities and buffers stay.
    void Clear()
    {
        vertices.clear();
        indices.clear();
    }
    void Upload();
    void Render();
    // Drops the buffers (the next Render with data makes them again).
    void ReleaseBuffers()
    {
        m_VertexBuffer.reset();
        m_IndexBuffer.reset();
        m_VertexCapacity = m_IndexCapacity = 0;
    }

    size_t GetVertexCount() const { return vertices.size(); }
    size_t GetIndexCount() const { return indices.size(); }
    uint32_t GetVertexCapacity() const { return m_VertexCapacity; }
    uint32_t GetIndexCapacity() const { return m_IndexCapacity; }

    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;

private:
    void EnsureCapacity(size_t vertexCount, size_t indexCount);

    D3DPRIMITIVETYPE m_Primitive;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_VertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_IndexBuffer;
    uint32_t m_VertexCapacity = 0;
    uint32_t m_IndexCapacity = 0;
};

using DebugBatch = SimpleMesh<DebugVertex>;
using ScreenBatch = SimpleMesh<ScreenVertex>;

// A label's place in a viewport of width x height pixels (its own x and y offsets not added): the
// floor of the projected point; false for a point at or behind the camera (Z <= 0) or at infinity.
bool ProjectDebugLabel(const DebugVector3& position, const D3DXMATRIX& viewProjection, float width, float height,
                       DebugPoint2* screen);

class CDebugInfo {
public:
    struct Label {
        DebugVector3 position;
        std::string text;  // lines separated by "\n"
        DebugColor color;
        float scale = 1.0f;
    };
    struct TimedMessage {
        float secondsLeft = 0.0f;
        std::string text;
    };
    // A graph keeps its newest values only, more than any graph on a screen can show.
    static constexpr size_t kGraphHistory = 8192;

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
    // Empties the frame's geometry, text, labels and formatted lines; timed messages, graph
    // histories and the console's widest line stay.
    void Clear();

    // Formatted lines (DebugInfoText.cpp): printf-formatted into 2,048 characters (longer output is
    // cut at 2,046), kept until the next Clear for whoever reads them; nothing draws them.
    void AddFormattedLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool HasFormattedLines() const { return !m_FormattedLines.empty(); }
    const std::vector<std::string>& GetFormattedLines() const { return m_FormattedLines; }

    // The whole overlay of the engine's development build; the renderer itself never calls these.
    // Shapes (DebugInfoShapes.cpp), all through AddLine except the screen lines (pixels).
    static ScreenVertex MakeScreenVertex(const DebugPoint2& point, const DebugColor& color);
    void AddScreenLine(const DebugPoint2& from, const DebugPoint2& to, const DebugColor& color);
    // In the plane z = centre.z: columns + 1 lines along y and rows + 1 along x.
    void AddGrid(const DebugVector3& centre, float width, float height, int columns, int rows, const DebugColor& color);
    void AddBox(const DebugVector3& centre, float sizeX, float sizeY, float sizeZ, const DebugColor& color);
    // Corners 0-3 and 4-7 are two faces, corner i + 4 opposite corner i.
    void AddBoxCorners(const DebugVector3 (&corners)[8], const DebugColor& color);
    // Full sizes; the matrix turns and scales the box about its centre (its translation is unused).
    void AddOrientedBox(const DebugVector3& centre, const DebugVector3& size, const D3DXMATRIX& matrix,
                        const DebugColor& color);
    // The apex lies at base + direction x length (the direction is taken as given).
    void AddCone(const DebugVector3& base, const DebugVector3& direction, float radius, float length,
                 const DebugColor& color);
    // 80 segments from startAngle; the ring's radius is scaled by the length of the in-plane axis.
    void AddCylinder(const DebugVector3& centre, const DebugVector3& axis, float radius, float height,
                     bool spokesToTop, bool spokesInBase, const DebugColor& color, float startAngle);

    // Text (DebugInfoText.cpp).
    void AddLabel(const DebugVector3& position, const std::string& text, const DebugColor& color, float scale);
    // Moved left by the width x alignX and up by the line height x alignY.
    void AddAlignedText(unsigned x, unsigned y, float alignX, float alignY, const char* text, const DebugColor& color,
                        bool immediate);
    // One white console line; returns its width.
    int PrintLine(const char* text);
    // Shown as console lines at each Render until `seconds` of the overlay's time have passed.
    void AddTimedMessage(float seconds, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int MeasureText(const char* text) const;
    int GetLineHeight() const;

    // Graphs (DebugInfoGraphs.cpp): bars of the newest values, right to left, about the middle row.
    void AddGraphValue(const std::string& name, float value);
    void DrawGraph(int x, int y, int width, int height, const std::string& name, float scale, const DebugColor& color,
                   const DebugColor& frameColor);

    // Draws everything collected (DebugInfoRender.cpp); call after the scene, before Clear.
    void Render();
    // Gives up the font's texture and the pooled buffers before the device goes away; the next
    // frame or immediate text on a device makes them again.
    void ReleaseDeviceResources();

    const DebugBatch& GetLines() const { return m_Lines; }
    const ScreenBatch& GetScreenLines() const { return m_ScreenLines; }
    const DebugBatch& GetTriangles() const { return m_Triangles; }
    const CachedText& GetDeferredText() const { return *m_DeferredText; }
    const CachedText& GetImmediateText() const { return *m_ImmediateText; }
    const CachedText& GetLabelText() const { return *m_LabelText; }
    const std::vector<Label>& GetLabels() const { return m_Labels; }
    const std::vector<TimedMessage>& GetTimedMessages() const { return m_TimedMessages; }
    size_t GetGraphLength(const std::string& name) const;
    int GetConsoleLine() const { return m_ConsoleLine; }
    int GetConsoleWidest() const { return m_ConsoleWidest; }

private:
    CDebugInfo();
    bool LoadFont(bool logFailure);
    // Made before the device existed (or after its resources were given up), the font has no
    // texture: loaded once a device is there.
    void EnsureFont();
    // The immediate batch emptied and ready for one text; the caller adds it and flushes.
    CachedText& BeginImmediateText();
    void SetupDrawStates();
    void RenderTimedMessages();
    void RenderLabels();

    CGraphicsDevice* m_pGraphicsDevice;
    IDirect3DDevice9* m_pDevice = nullptr;
    DebugBatch m_Lines{D3DPT_LINELIST};
    ScreenBatch m_ScreenLines{D3DPT_LINELIST};
    DebugBatch m_Triangles{D3DPT_TRIANGLELIST};
    std::unique_ptr<Font> m_Font;
    std::unique_ptr<CachedText> m_DeferredText;
    std::unique_ptr<CachedText> m_ImmediateText;
    std::unique_ptr<CachedText> m_LabelText;
    std::vector<Label> m_Labels;
    std::map<std::string, std::deque<float>> m_Graphs;
    int m_ConsoleX = 0, m_ConsoleY = 0, m_ConsoleWidest = 0, m_ConsoleLineHeight = 0;
    int m_ConsoleLine = 0;
    bool m_bFontLoaded = false;
    bool m_bFontRetried = false;
    std::vector<std::string> m_FormattedLines;
    std::vector<TimedMessage> m_TimedMessages;
    CLocalTimer m_Timer;
};
