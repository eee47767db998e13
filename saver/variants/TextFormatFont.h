#pragma once
// Single-line screen text from a bitmap font described in the text form of the BMFont descriptor
// ("common" and "char" lines) with its glyphs in one texture. Each draw fills a quad per character
// into the font's pooled "Font" buffers and draws at once, in pieces of 200 characters.

#include "Utils/BufferManager.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

struct TextFormatGlyph {
    float u = 0, v = 0;    // top-left corner in texture coordinates
    float du = 0, dv = 0;  // size in texture coordinates
    float width = 0, height = 0;
    float xoffset = 0;
    float yoffset = 0;  // the descriptor's y offset minus 7
    float xadvance = 0;
};

class TextFormatFont {
public:
    static constexpr uint32_t kCharacterCapacity = 200;

    TextFormatFont();
    ~TextFormatFont();
    TextFormatFont(const TextFormatFont&) = delete;
    TextFormatFont& operator=(const TextFormatFont&) = delete;

    // The descriptor and the texture from the program's RCDATA resources "#<id>".
    HRESULT InitFromResource(IDirect3DDevice9* device, uint16_t descriptionId, uint16_t textureId);
    // "<name>.fnt" and "<name>.tga" on disk.
    HRESULT InitFromFile(IDirect3DDevice9* device, const std::string& name);
    HRESULT CreateBuffers();
    HRESULT LoadFromResource(uint16_t descriptionId, uint16_t textureId);
    HRESULT LoadFromFile(const std::string& name);
    // Reads every line to the end of the stream; lines that do not scan are ignored, and so are
    // char lines before a usable common line (logged).
    void ParseDescription(std::istream& in);
    void InitBuffers();

    void SetColor(float r, float g, float b, float a);
    void SetHeight(float pixels);
    void SetBackgroundColor(D3DCOLOR colour);
    // Pixels at the present height.
    uint32_t MeasureText(const std::string& text) const;
    void DrawText(uint32_t x, uint32_t y, const std::string& text);
    // Anchors 0, 0.5 and 1: left, centre and right (top, middle, bottom).
    void DrawTextAligned(uint32_t x, uint32_t y, float horizontal, float vertical, const std::string& text);

    const TextFormatGlyph& GetGlyph(unsigned char c) const { return m_Glyphs[c]; }
    uint32_t GetBase() const { return m_Base; }
    uint32_t GetLineHeight() const { return m_LineHeight; }
    float GetScale() const { return m_Scale; }
    float GetTextHeight() const { return m_TextHeight; }
    const float* GetBackgroundColor() const { return m_Background; }
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }

private:
    HRESULT AdoptTexture(HRESULT hr, IDirect3DTexture9* const* created);
    // One draw of at most kCharacterCapacity characters from the pen position; returns the pen after them.
    float DrawPiece(float pen, float y, const char* text, uint32_t count);

    float m_Color[4] = {1, 1, 1, 1};
    float m_Background[4] = {0, 0, 0, 0};
    float m_Scale = 1.0f;
    uint32_t m_TextureWidth = 0;
    uint32_t m_TextureHeight = 0;
    uint32_t m_Base = 0;
    uint32_t m_LineHeight = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    uint32_t m_VertexCapacity = 800;
    uint32_t m_IndexCapacity = 1200;
    uint32_t m_CharacterCapacity = kCharacterCapacity;
    std::shared_ptr<CManagedVertexBuffer> m_VertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_IndexBuffer;
    std::vector<TextFormatGlyph> m_Glyphs;
    float m_TextHeight = 0.0f;
};
