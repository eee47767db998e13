#pragma once
// Bitmap fonts and cached text. A Font is a glyph atlas with per-glyph metrics and kerning, indexed
// by the bytes of its code page (1252, or 1251 for the Cyrillic font). A CachedText is a list of runs
// in one font, turned into quads once per clear and drawn with one indexed draw per 16,384 characters
// until the next clear. Text comes in as UTF-8. Main thread, inside a scene.

#include "Engine/Font.h"
#include "Utils/BufferManager.h"
#include "Utils/CodePage.h"
#include "platform/d3d9/D3D9.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Font {
public:
    struct Glyph {
        bool defined = false;
        std::array<float, 8> uv{};  // top-left, top-right, bottom-right, bottom-left (u, v)
        float cellWidth = 0, cellHeight = 0;  // texels
        float du = 0, dv = 0;                 // texture units
        float offsetX = 0, offsetY = 0, advance = 0;
        std::map<signed char, int> kerning;   // amount before the following byte
        // The ink alone, without the margin linear filtering needs: the quad of text drawn texel to
        // pixel (see Font::IsTexelExact); empty for a blank glyph.
        struct Ink {
            float offsetX = 0, offsetY = 0, width = 0, height = 0;
            std::array<float, 8> uv{};
        } ink;
    };

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The RCDATA resource of that name: true when it exists, whatever the parse gave.
    bool LoadFromResource(const std::string& name);
    // The file through the main storage (resources, then the program's directories): the parse
    // result; false when no storage has it.
    bool Load(const std::string& name);
    // Fills the glyph table and creates the atlas texture; true only when the texture was made.
    // Data whose sections do not fit is refused with a log line and changes nothing.
    bool ParseFnt(const uint8_t* data, size_t size);

    // A filled, alpha-blended rectangle in pixels, drawn at once; its states are restored.
    static void DrawRect(int left, int top, int right, int bottom, const FontColor& color);
    // Frees the rectangle's shared buffers (the shell calls it at shutdown).
    static void ReleaseSharedBuffers();

    // The code page the glyph table is indexed by; the Cyrillic font's name selects 1251.
    int GetCodePage() const { return m_CodePage; }
    void SetCodePage(int codePage) { m_CodePage = codePage; }
    int GetLineHeight() const { return m_LineHeight; }
    const Glyph& GetGlyph(unsigned char c) const { return m_Glyphs[c]; }
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }
    // True when the atlas is at its file's size and every glyph's ink is known: text at scale 1 on
    // whole pixels then maps each texel onto one pixel centre, where point sampling gives exactly
    // what linear filtering gives, and only the ink needs drawing.
    bool IsTexelExact() const { return m_bTexelExact; }

private:
    // Shrinks each glyph's quad to the texels of its cell that hold ink, plus one texel for what
    // linear filtering blends in at the edges; a glyph without ink gets an empty quad. The texels
    // left out have alpha 0 and leave the target as it is under the text's blending, so the picture
    // does not change while far fewer pixels are shaded. Only a 32-bit atlas at its file's size.
    void TrimGlyphsToInk();

    IDirect3DTexture9* m_pTexture = nullptr;
    std::vector<Glyph> m_Glyphs = std::vector<Glyph>(256);
    int m_LineHeight = 0;
    int m_CodePage = kCodePageWestern;
    bool m_bTexelExact = false;
};

// 32-bit ARGB: 255 at 1 or more, 0 at 0 or less, else trunc(value x 255 + 0.5).
D3DCOLOR FontColorToArgb(const FontColor& color);

class CachedText : public IOverlayFont {
public:
    static constexpr unsigned kMaxCharactersPerDraw = 16384;  // 16-bit indices

    CachedText() = default;
    explicit CachedText(Font* font) : m_pFont(font) {}

    void SetFont(Font* font) { m_pFont = font; }
    Font* GetFont() const { return m_pFont; }
    // Linear filtering (the default) or point filtering.
    void SetFilter(bool linear) { m_bLinearFilter = linear; }

    // Queues a run at floor(x) + 0.5, floor(y) + 0.5; returns its width truncated to pixels.
    int DrawText(const char* text, FontPosition position, FontColor color, float scale) override;
    // Places the run by an alignment pair (0 left/top, 0.5 centre, 1 right/bottom).
    int DrawTextAt(const char* text, FontPosition position, FontPosition alignment, FontColor color, float scale);
    void DrawRect(int left, int top, int right, int bottom, FontColor color) override;
    int GetLineHeight() const override { return m_pFont ? m_pFont->GetLineHeight() : 0; }
    float MeasureText(const char* text, float scale) const;

    // Draws the queued runs (built into quads on the first flush after a clear).
    void FlushBatch();
    // Drops every run; the next flush builds again.
    void ClearBatch();
    void CreateBuffers(unsigned characters);

    size_t GetQueuedCharacters() const { return m_QueuedCharacters; }
    unsigned GetQuadCount() const { return m_QuadCount; }
    bool IsBuilt() const { return m_bBuilt; }

private:
    struct Run {
        std::string text;  // bytes of the font's code page
        float x = 0, y = 0;
        FontColor color;
        float scale = 1;
    };
    // Consecutive quads drawn with one filter: runs at scale 1 of a texel-exact font are sampled by
    // point (their ink quads only), all others as set by SetFilter.
    struct Segment {
        unsigned firstQuad = 0, quads = 0;
        bool linear = true;
    };
    float MeasureBytes(const std::string& bytes, float scale) const;
    void Build();

    Font* m_pFont = nullptr;
    std::vector<Run> m_Runs;
    size_t m_QueuedCharacters = 0;
    std::shared_ptr<CManagedVertexBuffer> m_Vertices;
    std::shared_ptr<CManagedIndexBuffer> m_Indices;
    unsigned m_Capacity = 0;
    bool m_bBuilt = false;
    unsigned m_QuadCount = 0;
    std::vector<Segment> m_Segments;
    bool m_bLinearFilter = true;
};
