/*
 * Builds the collector's frame content. Shapes become coloured vertices, and each vertex is
 * appended to the line or triangle batch with an index of its own. Text goes to the deferred batch
 * or, when immediate, through a batch that is emptied, filled and flushed at once. The single
 * instance is made on first use and takes the graphics device helper's pointer then. The font is
 * loaded at construction when a device exists, and otherwise once later through EnsureFont. Clear
 * resets the frame's contents and the console cursor.
 */
#include "Utils/DebugInfo.h"

#include "Foundation/Log.h"
#include "Utils/DebugInfoMath.h"
#include "Utils/GraphicsDevice.h"

using namespace debug_math;

uint32_t DebugColorToArgb(const DebugColor& color)
{
    return FontColorToArgb({color.r, color.g, color.b, color.a});
}

DebugVertex MakeDebugVertex(const DebugVector3& position, const DebugColor& color)
{
    return {position, DebugColorToArgb(color)};
}

// A function-local static, constructed on the first call, so the helper's pointer is read only
// once, at that moment.
CDebugInfo* CDebugInfo::Instance()
{
    static CDebugInfo info;
    return &info;
}

// All three text batches point at m_Font, so replacing the font means re-pointing each of them, as
// ReleaseDeviceResources does.
CDebugInfo::CDebugInfo()
    : m_pGraphicsDevice(CGraphicsDevice::Instance()), m_Font(std::make_unique<Font>()),
      m_DeferredText(std::make_unique<CachedText>(m_Font.get())), m_ImmediateText(std::make_unique<CachedText>(m_Font.get())),
      m_LabelText(std::make_unique<CachedText>(m_Font.get()))
{
    for (CachedText* text : {m_DeferredText.get(), m_ImmediateText.get(), m_LabelText.get()})
        text->SetFilter(false);
    // Without a device the atlas cannot be made yet; the first immediate text tries again.
    const bool deviceReady = m_pGraphicsDevice->GetDevice() != nullptr;
    // With a device already there, the retry is marked as used: a failure now is logged and never
    // tried again. With no device, the silent attempt below leaves one logged retry for
    // EnsureFont.
    m_bFontRetried = deviceReady;
    LoadFont(deviceReady);
}

// Tries the small font first and falls back to the larger one; m_bFontLoaded is false only if both
// fail.
bool CDebugInfo::LoadFont(bool logFailure)
{
    // Through the main storage (the program's resources first), never the current directory.
    m_bFontLoaded = m_Font->Load("SmallFont.fnt") || m_Font->Load("NewFont.fnt");
    if (!m_bFontLoaded && logFailure)
        LogPrintf(g_Log, "CDebugInfo: FAILED to find any fonts\n");
    return m_bFontLoaded;
}

void CDebugInfo::AddLine(const DebugVector3& from, const DebugVector3& to, const DebugColor& color)
{
    // Each vertex gets its own index, so consecutive index pairs form the line list and vertices
    // are never shared.
    m_Lines.Add(MakeDebugVertex(from, color));
    m_Lines.Add(MakeDebugVertex(to, color));
}

void CDebugInfo::AddTriangle(const DebugVector3& a, const DebugVector3& b, const DebugVector3& c,
                             const DebugColor& color)
{
    m_Triangles.Add(MakeDebugVertex(a, color));
    m_Triangles.Add(MakeDebugVertex(b, color));
    m_Triangles.Add(MakeDebugVertex(c, color));
}

void CDebugInfo::AddArrow(const DebugVector3& from, const DebugVector3& to, const DebugColor& color)
{
    // Equal from and to give a zero d, which Normalize leaves zero, so every triangle collapses to
    // a point.
    const DebugVector3 d = Normalize(Sub(to, from));
    // p is perpendicular to d: d = (1,0,0) gives (0,-1,0), and near straight up (d.z >= 0.99) the
    // other form is used, so d = (0,0,1) gives (-1,0,0).
    const DebugVector3 p = Normalize(d.z >= 0.99f ? DebugVector3{-d.z, 0, d.x} : DebugVector3{d.y, -d.x, 0});
    // q completes the frame; for d = (0,0,1) and p = (-1,0,0) it is (0,-1,0).
    const DebugVector3 q = Normalize(Cross(d, p));
    const float h = 0.5f, s = 0.05f;
    // The tip lies one unit beyond `to` whatever the arrow's length; the head's half-width is 0.5
    // and the shaft's 0.05.
    const DebugVector3 tip = Add(to, d);
    // Two crossed head triangles, one in the p plane and one in the q plane, so the head shows
    // from more than one side.
    AddTriangle(Sub(to, Scale(p, h)), Add(to, Scale(p, h)), tip, color);
    AddTriangle(Sub(to, Scale(q, h)), Add(to, Scale(q, h)), tip, color);
    // Each shaft plane is a quad of two triangles spanning from `from` to `to`.
    AddTriangle(Sub(from, Scale(p, s)), Add(from, Scale(p, s)), Add(to, Scale(p, s)), color);
    AddTriangle(Add(to, Scale(p, s)), Sub(to, Scale(p, s)), Sub(from, Scale(p, s)), color);
    AddTriangle(Sub(from, Scale(q, s)), Add(from, Scale(q, s)), Add(to, Scale(q, s)), color);
    AddTriangle(Add(to, Scale(q, s)), Sub(to, Scale(q, s)), Sub(from, Scale(q, s)), color);
}

void CDebugInfo::AddWireBox(const DebugVector3& c, float size, const DebugColor& color)
{
    // For size 2: half 1, square corners at ±1 in x and y around the centre, and apexes 1.5 above
    // and below.
    const float h = size / 2.0f;
    const DebugVector3 corners[4] = {
        {c.x - h, c.y - h, c.z}, {c.x - h, c.y + h, c.z}, {c.x + h, c.y + h, c.z}, {c.x + h, c.y - h, c.z}};
    // (i + 1) % 4 joins corner 3 back to corner 0, closing the square.
    for (int i = 0; i < 4; ++i)
        AddLine(corners[i], corners[(i + 1) % 4], color);
    const DebugVector3 upper{c.x, c.y, c.z + 0.75f * size}, lower{c.x, c.y, c.z - 0.75f * size};
    for (const DebugVector3& corner : corners)
        AddLine(corner, upper, color);
    for (const DebugVector3& corner : corners)
        AddLine(corner, lower, color);
}

void CDebugInfo::AddCircle(const DebugVector3& centre, const DebugVector3& n, float radius, const DebugColor& color)
{
    // a and b are used as given, not normalised: for n = (0,0,1) they are (-1,0,0) and (0,-1,0), a
    // circle of the requested radius in the xy plane.
    const DebugVector3 a = InPlaneAxis(n);
    const DebugVector3 b = Cross(n, a);
    auto point = [&](int i) {
        // 40 segments of 9 degrees each; point(40) is at 2π, the same place as point(0), so the
        // loop closes.
        const float theta = static_cast<float>(i) * 2.0f * 3.14159265358979f / 40.0f;
        return Add(centre, Scale(Add(Scale(a, std::cos(theta)), Scale(b, std::sin(theta))), radius));
    };
    for (int i = 0; i < 40; ++i)
        AddLine(point(i), point(i + 1), color);
}

void CDebugInfo::AddPrimitive(const DebugVector3& centre, float radius, const DebugColor& color)
{
    AddCircle(centre, {1, 0, 0}, radius, color);
    AddCircle(centre, {0, 1, 0}, radius, color);
    AddCircle(centre, {0, 0, 1}, radius, color);
}

void CDebugInfo::EnsureFont()
{
    // The logged load runs at most once, and only while the font is missing, the retry is unused
    // and a device exists.
    if (!m_bFontLoaded && !m_bFontRetried && m_pGraphicsDevice->GetDevice() != nullptr) {
        m_bFontRetried = true;
        LoadFont(true);
    }
}

CachedText& CDebugInfo::BeginImmediateText()
{
    EnsureFont();
    // Emptying first keeps earlier immediate text from being drawn again along with this one.
    m_ImmediateText->ClearBatch();
    return *m_ImmediateText;
}

void CDebugInfo::AddText(unsigned x, unsigned y, const char* text, const DebugColor& color, bool immediate)
{
    const FontColor fontColor{color.r, color.g, color.b, color.a};
    const FontPosition position{static_cast<float>(x), static_cast<float>(y)};
    if (!immediate) {
        m_DeferredText->DrawText(text, position, fontColor, 1.0f);
        return;
    }
    CachedText& batch = BeginImmediateText();
    batch.DrawText(text, position, fontColor, 1.0f);
    // Flushed at once, so the text lands in whatever render target and states are current at the
    // call.
    batch.FlushBatch();
}

void CDebugInfo::SetConsoleLayout(int x, int y, int lineHeight)
{
    m_ConsoleX = x;
    m_ConsoleY = y;
    m_ConsoleLineHeight = lineHeight;
    m_ConsoleLine = y;
}

void CDebugInfo::Clear()
{
    m_Lines.Clear();
    m_ScreenLines.Clear();
    m_Triangles.Clear();
    m_DeferredText->ClearBatch();
    m_Labels.clear();
    // With the cursor back at the top, Render skips the console backdrop until a line is printed
    // this frame.
    m_ConsoleLine = m_ConsoleY;
    m_FormattedLines.clear();
}
