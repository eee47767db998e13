#pragma once
// Texture loading for material maps: names resolved to embedded pack images or files of the main
// storage, a size hook, one texture per (name, map type) and scene, DDS files loaded with their
// largest levels dropped, a half-size retry for huge textures, alpha derived from colour, diffuse
// and alpha textures combined, and cube environment maps shared by name.

#include "Graphics/TextureMap.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ScenePack {
class TextureMap;
class Scene;
}  // namespace ScenePack

struct TextureRequest {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string name;
    int frameCount = 0;
    int frameIndex = 0;
    int levelsToDrop = 0;
};

struct TextureFileData {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The pack's embedded images by name (views into the pack, which outlives the loading).
using TextureImages = std::unordered_map<std::string, std::string_view>;
TextureImages IndexTextureImages(const ScenePack::Scene& pack);

// Where the channels of a pixel lie: masks and shifts of alpha, red, green and blue.
struct FormatChannelLayout {
    uint32_t bitsPerPixel = 0;  // 0: the format is not described
    uint32_t alphaMask = 0, alphaShift = 0;
    uint32_t redMask = 0, redShift = 0;
    uint32_t greenMask = 0, greenShift = 0;
    uint32_t blueMask = 0, blueShift = 0;
};
// A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A4R4G4B4, A8 and A8R3G3B2; all zero for any other format.
// X8R8G8B8 counts its unused byte as alpha.
FormatChannelLayout GetFormatChannelLayout(D3DFORMAT format);

// The scene's textures keyed by (name with prefix, map type); holds one reference on each.
class SceneTextureTable {
public:
    SceneTextureTable() = default;
    ~SceneTextureTable();
    SceneTextureTable(const SceneTextureTable&) = delete;
    SceneTextureTable& operator=(const SceneTextureTable&) = delete;

    IDirect3DBaseTexture9* Find(const std::string& key, int mapType) const;
    // Takes over the caller's reference (a texture already under the key is released).
    void Insert(const std::string& key, int mapType, IDirect3DBaseTexture9* texture);
    size_t GetCount() const { return m_Textures.size(); }

private:
    std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*> m_Textures;
};

// Process-wide loading settings: mip levels per kind (1 each at start) and the size hook.
struct TextureLoadSettings {
    int diffuseMipLevels = 1;
    int lightMipLevels = 1;
    int alphaMipLevels = 1;
    int diffuseAlphaMipLevels = 1;
    Map::CTextureSizeModifier* sizeModifier = nullptr;
};
TextureLoadSettings& GetTextureLoadSettings();

void FindAndLoadTexture(Map& map, const ScenePack::TextureMap& record, const TextureImages& images,
                        SceneTextureTable& table, const std::string& prefix);
// With a diffuse map: loaded under its name as prefix and combined with it.
void LoadCombinedMap(DiffuseAlphaMap& map, const ScenePack::TextureMap& record, const TextureImages& images,
                     SceneTextureTable& table, Map* diffuse);

// Creates a texture from file data; null (logged) when both attempts failed. Counted as loaded.
IDirect3DTexture9* LoadTextureFromMemory(IDirect3DDevice9* device, const TextureFileData& data,
                                         const TextureRequest& request, int mipLevels, D3DFORMAT format);

// The file with its largest `levels` levels left out, when it is a well-formed DXT-compressed DDS
// file with that many levels to spare; empty otherwise (the caller loads the file as it is).
std::vector<uint8_t> DropDdsLevels(const uint8_t* data, size_t size, int levels);

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device);
D3DFORMAT GetDisplayFormat(IDirect3DDevice9* device);

// Alpha = mean of red, green and blue in every level; with threshold, full when the mean >= 5.
void DeriveAlphaFromColour(IDirect3DTexture9* texture, bool threshold);

// The cube registry; it holds one reference per cube until ClearCubeTextures.
IDirect3DCubeTexture9* FindCubeTexture(const std::string& name);
void RegisterCubeTexture(const std::string& name, IDirect3DCubeTexture9* cube);
void ClearCubeTextures();
// Lets go of the registry's cubes and the Direct3D object kept by the format tests (before the
// device is released).
void ReleaseTextureLoadingState();
