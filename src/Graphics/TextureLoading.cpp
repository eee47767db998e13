// Loading the textures of material maps (see TextureLoading.h).

#include "Graphics/TextureLoading.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/TexturePixels.h"
#include "Scene/Scene.pb.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Tex.h"
#include "platform/d3dx9/DXErr.h"
#include "platform/d3dx9/DdsFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// A DDS file begins with a 4-byte magic value and a 124-byte header, so level data starts at this
// offset when the file has no extended header.
constexpr size_t kDdsHeaderSize = 128;

// The extension keeps its case and includes the dot: "rock.PNG" gives ".PNG", and a name without a
// dot gives an empty string. Callers that compare it with lower-case extensions are therefore
// case-sensitive.
std::string Extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// This check ignores case, unlike Extension: "SKY.DDS" and "sky.dds" both match. Names shorter
// than four characters never match.
bool EndsWithDdsNoCase(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".dds";
}

// These extensions are treated as files that bring their own alpha channel. AlphaMap and
// DiffuseAlphaMap derive alpha from colour only for other extensions.
bool IsAlphaImageExtension(const std::string& ext)
{
    return ext == ".png" || ext == ".tga" || ext == ".dds";
}

// Writes in host byte order. The patched DDS header fields are little-endian 32-bit values.
void WriteU32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, 4);
}

// A function-local static, so the registry exists on first use. It maps an environment map's name
// to its cube and holds one reference on each non-null entry until ClearCubeTextures.
std::map<std::string, IDirect3DCubeTexture9*>& CubeRegistry()
{
    static std::map<std::string, IDirect3DCubeTexture9*> registry;
    return registry;
}

// This caches the adapter's display mode and the IDirect3D9 object for IsTextureFormatSupported.
// `known` stays false until the first successful query, and ReleaseTextureLoadingState resets it.
struct DisplayState {
    bool known = false;
    D3DDISPLAYMODE mode{};
    IDirect3D9* d3d = nullptr;
};
DisplayState& Display()
{
    static DisplayState state;
    return state;
}

}  // namespace

// Each view points into the pack's own string, so the pack must outlive the table. If two images
// share a name, emplace keeps the first one.
TextureImages IndexTextureImages(const ScenePack::Scene& pack)
{
    TextureImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
        images.emplace(image.name(), std::string_view(image.data()));
    return images;
}

// Releases the one reference held per non-null entry. Textures that frames still reference
// elsewhere stay alive only through those other references.
SceneTextureTable::~SceneTextureTable()
{
    for (auto& entry : m_Textures)
        if (entry.second)
            entry.second->Release();
}

IDirect3DBaseTexture9* SceneTextureTable::Find(const std::string& key, int mapType) const
{
    const auto it = m_Textures.find({key, mapType});
    return it == m_Textures.end() ? nullptr : it->second;
}

void SceneTextureTable::Insert(const std::string& key, int mapType, IDirect3DBaseTexture9* texture)
{
    // operator[] creates a null slot for a new key, so inserting and replacing use the same path.
    IDirect3DBaseTexture9*& slot = m_Textures[{key, mapType}];
    // Inserting the pointer already stored releases nothing, so the table still holds a single
    // reference for that entry.
    if (slot && slot != texture)
        slot->Release();
    slot = texture;
}

TextureLoadSettings& GetTextureLoadSettings()
{
    static TextureLoadSettings settings;
    return settings;
}

IDirect3DCubeTexture9* FindCubeTexture(const std::string& name)
{
    const auto it = CubeRegistry().find(name);
    return it == CubeRegistry().end() ? nullptr : it->second;
}

void RegisterCubeTexture(const std::string& name, IDirect3DCubeTexture9* cube)
{
    // The new cube gets its reference before the old one is released. Re-registering the same cube
    // under its name therefore never drops its count to zero in between. A null cube leaves the
    // key in place with a null value.
    if (cube)
        cube->AddRef();
    IDirect3DCubeTexture9*& slot = CubeRegistry()[name];
    if (slot)
        slot->Release();
    slot = cube;
}

void ClearCubeTextures()
{
    for (auto& entry : CubeRegistry())
        if (entry.second)
            entry.second->Release();
    CubeRegistry().clear();
}

void ReleaseTextureLoadingState()
{
    ClearCubeTextures();
    // Resetting the state to its defaults makes the next format test query the device again.
    DisplayState& display = Display();
    if (display.d3d)
        display.d3d->Release();
    display = DisplayState{};
}

// ---- Formats ------------------------------------------------------------------------------------

D3DFORMAT GetDisplayFormat(IDirect3DDevice9* device)
{
    // Returns D3DFMT_UNKNOWN for a null device or a failed query. Callers compare the result with
    // D3DFMT_R5G6B5, so an unknown format takes their non-16-bit branch.
    D3DDISPLAYMODE mode{};
    if (!device || FAILED(device->GetDisplayMode(0, &mode)))
        return D3DFMT_UNKNOWN;
    return mode.Format;
}

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    DisplayState& display = Display();
    // The display mode and the Direct3D object are fetched once and reused until a caller asks for
    // a refresh. If the device is null on a refresh, the cached state is left as it was and the
    // test reports false.
    if (!display.known || refresh) {
        if (!device)
            return false;
        IDirect3D9* d3d = nullptr;
        if (FAILED(device->GetDirect3D(&d3d)) || !d3d)
            return false;
        d3d->GetAdapterDisplayMode(0, &display.mode);
        if (display.d3d)
            display.d3d->Release();
        display.d3d = d3d;  // keeps the reference GetDirect3D added
        display.known = true;
    }
    // The test is for a HAL texture of the given format on adapter 0 while it shows the cached
    // display format.
    return SUCCEEDED(display.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display.mode.Format, 0, D3DRTYPE_TEXTURE,
                                                    format));
}

namespace {

// Only the first test may refresh the cached display mode; later formats in the list reuse it. The
// first supported format in list order wins, and D3DFMT_UNKNOWN comes back when none is supported.
D3DFORMAT FirstSupported(IDirect3DDevice9* device, std::initializer_list<D3DFORMAT> formats, bool refreshFirst)
{
    bool refresh = refreshFirst;
    for (D3DFORMAT format : formats) {
        if (IsTextureFormatSupported(device, format, refresh))
            return format;
        refresh = false;
    }
    return D3DFMT_UNKNOWN;
}

}  // namespace

D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device)
{
    // On a 16-bit R5G6B5 display the order is reversed to prefer the 16-bit A4R4G4B4. Any other
    // display, including an unknown one, prefers A8R8G8B8.
    if (GetDisplayFormat(device) != D3DFMT_R5G6B5)
        return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4}, false);
    return FirstSupported(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8}, false);
}

D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device)
{
    if (GetDisplayFormat(device) != D3DFMT_R5G6B5)
        return FirstSupported(device,
                              {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4}, false);
    // The 16-bit list drops R8G8B8 and refreshes the cached display mode on its first test.
    return FirstSupported(device, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4}, true);
}

// ---- Loading ------------------------------------------------------------------------------------

std::vector<uint8_t> DropDdsLevels(const uint8_t* data, size_t size, int levels)
{
    // Only DXT-compressed files are handled. Offset 84 is the FourCC of the header's pixel format,
    // so "DXT1" through "DXT5" pass. Non-positive counts and short or non-DDS data give an empty
    // result, and the caller then loads the original bytes.
    if (levels <= 0 || !platform::d3dx9::LooksLikeDds(data, size) || size < kDdsHeaderSize ||
        std::memcmp(data + 84, "DXT", 3) != 0)
        return {};
    // The reader checks every size the header claims against the bytes present.
    platform::d3dx9::DdsFile dds;
    std::string error;
    // Cube maps, files without levels, and files whose first level does not start right after the
    // 128-byte header are loaded whole, with a warning.
    if (!platform::d3dx9::ParseDds(data, size, dds, &error) || dds.Cube || dds.Levels.empty() ||
        dds.Levels.front().Offset != kDdsHeaderSize) {
        LogPrintf(g_Log, "Warning: DDS levels not dropped (%s); loading the whole file\n",
                  error.empty() ? "unexpected layout" : error.c_str());
        return {};
    }
    // At least one level is always kept. For example, a request to drop 2 from a 10-level file
    // drops 2 and keeps 8, while a single-level file gives a drop of 0 and an empty result.
    const UINT drop = std::min<UINT>(static_cast<UINT>(levels), dds.MipLevels - 1);
    if (drop == 0)
        return {};
    // Level `drop` of the first face becomes the new top level. Its offset marks where the kept
    // data begins.
    const platform::d3dx9::DdsLevel& first = dds.Level(0, drop);
    const size_t skipped = first.Offset - kDdsHeaderSize;
    if (first.Offset >= size)
        return {};
    std::vector<uint8_t> out(size - skipped);
    std::memcpy(out.data(), data, kDdsHeaderSize);
    // The DDS header stores height at offset 12, width at 16 and the mip count at 28. They are
    // patched to describe the new top level. For example, a 1024×1024 file with 10 levels and 2
    // dropped becomes 256×256 with 8 levels.
    WriteU32(out.data() + 12, first.Height);
    WriteU32(out.data() + 16, first.Width);
    WriteU32(out.data() + 28, dds.MipLevels - drop);
    // Everything from the new top level to the end of the file is copied directly after the
    // unchanged header.
    std::memcpy(out.data() + kDdsHeaderSize, data + first.Offset, size - first.Offset);
    return out;
}

IDirect3DTexture9* LoadTextureFromMemory(IDirect3DDevice9* device, const TextureFileData& data,
                                         const TextureRequest& request, int mipLevels, D3DFORMAT format)
{
    // `dropped` must stay alive until texture creation is done, because `bytes` may point into it.
    std::vector<uint8_t> dropped = DropDdsLevels(data.data, data.size, request.levelsToDrop);
    const uint8_t* bytes = dropped.empty() ? data.data : dropped.data();
    const UINT size = static_cast<UINT>(dropped.empty() ? data.size : dropped.size());

    IDirect3DTexture9* texture = nullptr;
    // Width or height 0 lets D3DX take the image's own size. D3DFMT_UNKNOWN keeps the file's
    // format. The texture goes in the managed pool with `mipLevels` levels.
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes, size, request.width, request.height,
                                                     static_cast<UINT>(mipLevels), 0, format, D3DPOOL_MANAGED,
                                                     D3DX_FILTER_TRIANGLE, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                     &texture);
    if (FAILED(hr)) {
        texture = nullptr;
        LogPrintf(g_Log, "Error loading texture %s: %s\n", request.name.c_str(), DXGetErrorString(hr));
        // A second attempt is made only for large requests. It halves both sizes, so 2048×1024 is
        // retried as 1024×512. Requests with width and height below 2048 fail after the first
        // attempt.
        if (request.width >= 2048 || request.height >= 2048) {
            hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes, size, request.width / 2, request.height / 2,
                                                     static_cast<UINT>(mipLevels), 0, format, D3DPOOL_MANAGED,
                                                     D3DX_FILTER_TRIANGLE, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                     &texture);
            LogPrintf(g_Log, "Trying to load half sized texture: %s\n", SUCCEEDED(hr) ? "SUCCEEDED" : "FAILED");
            if (FAILED(hr)) {
                texture = nullptr;
                LogPrintf(g_Log, "Error: %s\n", DXGetErrorString(hr));
            }
        }
    }
    // Only a texture that was actually created is counted toward the device's loaded texture
    // memory, whichever attempt produced it.
    if (texture)
        CGraphicsDevice::Instance()->TrackLoadedTextureMemory(
            static_cast<int32_t>(CGraphicsDevice::GetTextureMemorySize(texture)));
    return texture;
}

void DeriveAlphaFromColour(IDirect3DTexture9* texture, bool threshold)
{
    if (!texture)
        return;
    // Each layout holds the bytes per pixel and the channel masks. A format outside the switch
    // ends the whole call.
    struct Layout {
        unsigned bytes;
        uint32_t a, r, g, b;  // masks
    };
    // Every mip level is rewritten on its own. A level that fails to lock is skipped, and the
    // remaining levels are still processed.
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        Layout layout{};
        switch (desc.Format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: layout = {4, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu}; break;
        case D3DFMT_R5G6B5: layout = {2, 0, 0xF800u, 0x7E0u, 0x1Fu}; break;
        case D3DFMT_X1R5G5B5: layout = {2, 0, 0x7C00u, 0x3E0u, 0x1Fu}; break;
        case D3DFMT_A4R4G4B4: layout = {2, 0xF000u, 0xF00u, 0xF0u, 0xFu}; break;
        case D3DFMT_A8:
        case D3DFMT_A8R3G3B2: layout = {desc.Format == D3DFMT_A8 ? 1u : 2u, 0xFF00u, 0xE0u, 0x1Cu, 0x3u}; break;
        default: LogPrintf(g_Log, "Error in %s, line %u\n", "src/Graphics/TextureLoading", 1u); return;
        }
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) {
            LogPrintf(g_Log, "Error in %s, line %u\n", "src/Graphics/TextureLoading", 2u);
            continue;
        }
        // Only formats of two or more bytes with an alpha mask are rewritten. The other listed
        // formats are locked and unlocked unchanged.
        if (layout.bytes >= 2 && layout.a != 0) {
            // A field is the masked bits shifted down by the mask's count of trailing zeros. For
            // example, mask 0xF00 on 0x0A50 gives 0xA.
            auto field = [](uint32_t pixel, uint32_t mask) { return (pixel & mask) >> __builtin_ctz(mask); };
            // alphaMax is the largest value the alpha field can hold: 255 for 0xFF000000 and 15
            // for 0xF000.
            const uint32_t alphaMax = layout.a >> __builtin_ctz(layout.a);
            for (UINT y = 0; y < desc.Height; ++y) {
                uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
                for (UINT x = 0; x < desc.Width; ++x) {
                    uint32_t pixel = 0;
                    std::memcpy(&pixel, row + x * layout.bytes, layout.bytes);
                    // Alpha is the integer mean of the three colour fields at their own bit
                    // widths. For example, an A8R8G8B8 pixel with red 30, green 60 and blue 90
                    // gets alpha 60.
                    uint32_t a = (field(pixel, layout.r) + field(pixel, layout.g) + field(pixel, layout.b)) / 3;
                    if (threshold)
                        a = a >= 5 ? alphaMax : 0;
                    a = std::min(a, alphaMax);
                    // The colour bits are kept. Only the alpha field is replaced, and the pixel is
                    // written back with the same byte width it was read with.
                    pixel = (pixel & ~layout.a) | (a << __builtin_ctz(layout.a));
                    std::memcpy(row + x * layout.bytes, &pixel, layout.bytes);
                }
            }
        }
        texture->UnlockRect(level);
    }
}

// ---- Map kinds ----------------------------------------------------------------------------------

IDirect3DBaseTexture9* DiffuseMap::Load(IDirect3DDevice9* device, const TextureFileData& data,
                                        const TextureRequest& request)
{
    const std::string ext = Extension(request.name);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // PNG and TGA images get an alpha-capable format. DDS files keep D3DFMT_UNKNOWN, so D3DX uses
    // their stored format. Any other extension gets an opaque format.
    if (ext == ".png" || ext == ".tga")
        format = ChooseAlphaTextureFormat(device);
    else if (ext != ".dds")
        format = ChooseOpaqueTextureFormat(device);
    return LoadTextureFromMemory(device, data, request, GetTextureLoadSettings().diffuseMipLevels, format);
}

IDirect3DBaseTexture9* LightMap::Load(IDirect3DDevice9* device, const TextureFileData& data,
                                      const TextureRequest& request)
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (Extension(request.name) != ".dds") {
        // On a 16-bit display the format cache is refreshed by the first test and A8R8G8B8 is
        // still tried first. If none of the five formats is supported, the format stays
        // D3DFMT_UNKNOWN.
        if (GetDisplayFormat(device) == D3DFMT_R5G6B5) {
            bool refresh = true;
            for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4}) {
                if (IsTextureFormatSupported(device, f, refresh)) {
                    format = f;
                    break;
                }
                refresh = false;
            }
        } else {
            format = FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, false);
        }
    }
    return LoadTextureFromMemory(device, data, request, GetTextureLoadSettings().lightMipLevels, format);
}

IDirect3DBaseTexture9* AlphaMap::Load(IDirect3DDevice9* device, const TextureFileData& data,
                                      const TextureRequest& request)
{
    // A DDS file, matched without regard to case, keeps its own format.
    const D3DFORMAT format = EndsWithDdsNoCase(request.name) ? D3DFMT_UNKNOWN : ChooseAlphaTextureFormat(device);
    IDirect3DTexture9* texture =
        LoadTextureFromMemory(device, data, request, GetTextureLoadSettings().alphaMipLevels, format);
    // Images whose extension does not carry alpha get an alpha channel computed from their colour,
    // without a threshold.
    if (texture && !IsAlphaImageExtension(Extension(request.name)))
        DeriveAlphaFromColour(texture, false);
    return texture;
}

IDirect3DBaseTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* device, const TextureFileData& data,
                                             const TextureRequest& request)
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (!EndsWithDdsNoCase(request.name)) {
        // A8R8G8B8 is used only away from a 16-bit display. Otherwise the 16-bit A4R4G4B4 is tried
        // before A8R3G3B2, and the format stays unknown when neither is supported.
        if (GetDisplayFormat(device) != D3DFMT_R5G6B5 && IsTextureFormatSupported(device, D3DFMT_A8R8G8B8, false))
            format = D3DFMT_A8R8G8B8;
        else if (IsTextureFormatSupported(device, D3DFMT_A4R4G4B4, false))
            format = D3DFMT_A4R4G4B4;
        else if (IsTextureFormatSupported(device, D3DFMT_A8R3G3B2, false))
            format = D3DFMT_A8R3G3B2;
    }
    IDirect3DTexture9* texture =
        LoadTextureFromMemory(device, data, request, GetTextureLoadSettings().diffuseAlphaMipLevels, format);
    if (texture && !IsAlphaImageExtension(Extension(request.name)))
        DeriveAlphaFromColour(texture, (m_AddressModeFlags & kThresholdAlpha) != 0);
    return texture;
}

void DiffuseAlphaMap::CombineDiffuseAlphaTextures(Map* diffuse)
{
    // Frames are paired by index. The call does nothing unless there is a diffuse map with the
    // same non-zero number of frames.
    if (!diffuse || diffuse->GetFrames().size() != m_Frames.size() || m_Frames.empty())
        return;
    for (size_t i = 0; i < m_Frames.size(); ++i) {
        auto* mine = static_cast<IDirect3DTexture9*>(m_Frames[i]);
        auto* theirs = static_cast<IDirect3DTexture9*>(diffuse->GetFrames()[i]);
        // Pairs in which either frame is not a 2D texture are skipped without a message.
        if (mine->GetType() != D3DRTYPE_TEXTURE || theirs->GetType() != D3DRTYPE_TEXTURE)
            continue;
        if (CopyTexturePixels(mine, theirs))
            continue;
        std::string line = "Can't combine two textures: '" + m_Name + "' and '" + diffuse->GetName() + "'. ";
        // When the copy reports failure, the log line names both maps and adds a mip level count
        // mismatch and a top-level size mismatch when they are present.
        if (mine->GetLevelCount() != theirs->GetLevelCount())
            line += FormatString("There are have different mipmap levels: %u and %u. ",
                                 static_cast<unsigned>(mine->GetLevelCount()),
                                 static_cast<unsigned>(theirs->GetLevelCount()));
        D3DSURFACE_DESC a{}, b{};
        mine->GetLevelDesc(0, &a);
        theirs->GetLevelDesc(0, &b);
        if (a.Width != b.Width || a.Height != b.Height)
            line += FormatString("There are have different sizes: (%u, %u) and (%u, %u).", a.Width, a.Height,
                                 b.Width, b.Height);
        LogPrintf(g_Log, "%s\n", line.c_str());
    }
}

IDirect3DBaseTexture9* EnvironmentMap::Load(IDirect3DDevice9* device, const TextureFileData& data,
                                            const TextureRequest& request)
{
    std::string ext = Extension(request.name);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // A DDS file holds the whole cube. It is registered under the map's name, or with null when
    // none was created, and nothing is returned as a frame.
    if (ext == ".DDS") {
        IDirect3DCubeTexture9* cube = nullptr;
        if (SUCCEEDED(D3DXCreateCubeTextureFromFileInMemory(device, data.data, static_cast<UINT>(data.size), &cube))) {
            helper->TrackLoadedTextureMemory(static_cast<int32_t>(CGraphicsDevice::GetCubeTextureMemorySize(cube)));
            SetCubeTexture(cube);
            cube->Release();
        }
        RegisterCubeTexture(m_Name, cube ? m_pCubeTexture : nullptr);
        return nullptr;
    }
    // Once all six faces are written, or cube creation has failed, further frames of this map are
    // ignored.
    if (m_bCubeComplete)
        return nullptr;
    const D3DFORMAT format = ChooseOpaqueTextureFormat(device);
    // With more than six frames, frame 0 is a separate planar texture and frames 1 to 6 are the
    // faces. With six or fewer, frame 0 is both the planar texture and face 0.
    const bool planar = request.frameCount > 6;
    IDirect3DTexture9* planarTexture = nullptr;
    // Only frame 0 produces a planar texture. When the map is planar it returns here, so that
    // frame writes no face.
    if (request.frameIndex == 0) {
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            device, data.data, static_cast<UINT>(data.size), request.width, request.height, 1, 0, format,
            D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_DEFAULT, 0, nullptr, nullptr, &planarTexture);
        if (FAILED(hr)) {
            planarTexture = nullptr;
            LogPrintf(g_Log, "Error in %s, line %u\n", "src/Graphics/TextureLoading", 3u);
            LogPrintf(g_Log, "Error creating EnvironmentMap %s: %s\n", request.name.c_str(), DXGetErrorString(hr));
        } else {
            helper->TrackLoadedTextureMemory(static_cast<int32_t>(CGraphicsDevice::GetTextureMemorySize(planarTexture)));
        }
        if (planar)
            return planarTexture;
    }
    // The cube is created when the first face arrives. Its edge comes from that face's image,
    // falling back to the requested width when the image info cannot be read.
    if (!m_pCubeTexture) {
        // The edge is the first face's own width: a pack may give no size.
        D3DXIMAGE_INFO info{};
        UINT edge = request.width;
        if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data.data, static_cast<UINT>(data.size), &info)))
            edge = info.Width;
        IDirect3DCubeTexture9* cube = nullptr;
        // An edge of 0 or a failed creation marks the map complete, so no later frame tries again.
        // Any planar texture made by this call is released first.
        if (edge == 0 || FAILED(D3DXCreateCubeTexture(device, edge, 1, 0, format, D3DPOOL_MANAGED, &cube))) {
            LogPrintf(g_Log, "Warning: Can't create cube environment map!\n");
            m_bCubeComplete = true;
            if (planarTexture)
                planarTexture->Release();
            return nullptr;
        }
        IDirect3DSurface9* face = nullptr;
        cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &face);
        D3DSURFACE_DESC desc{};
        if (face) {
            face->GetDesc(&desc);
            face->Release();
        }
        // The cube's memory is counted as six faces of the positive-X face's width × height ×
        // bytes per pixel.
        helper->TrackCreatedTextureMemory(
            static_cast<int32_t>(6u * desc.Width * desc.Height * CGraphicsDevice::GetFormatBytesPerPixel(desc.Format)));
        SetCubeTexture(cube);
        cube->Release();
    }
    // For example, with 7 frames, frame 3 fills face 2; with 6 frames, frame 3 fills face 3.
    // Indices outside 0–5 write nothing.
    const int faceIndex = request.frameIndex - (planar ? 1 : 0);
    if (faceIndex >= 0 && faceIndex < 6) {
        IDirect3DSurface9* surface = nullptr;
        m_pCubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(faceIndex), 0, &surface);
        const HRESULT hr = surface ? D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, data.data,
                                                                     static_cast<UINT>(data.size), nullptr,
                                                                     D3DX_DEFAULT, 0, nullptr)
                                   : E_FAIL;
        if (FAILED(hr)) {
            LogPrintf(g_Log, "Error in %s, line %u\n", "src/Graphics/TextureLoading", 4u);
            LogPrintf(g_Log, "Error: %s\n", DXGetErrorString(hr));
        }
        if (surface)
            surface->Release();
        // Writing the last face completes the cube and registers it. A later map with the same
        // first key can then take it from the registry instead of loading faces.
        if (faceIndex == 5) {
            m_bCubeComplete = true;
            RegisterCubeTexture(m_Name, m_pCubeTexture);
        }
    }
    // Only frame 0 can hand the map a texture to keep as a frame. Face frames return null.
    return request.frameIndex == 0 ? planarTexture : nullptr;
}

// ---- Finding ------------------------------------------------------------------------------------

void FindAndLoadTexture(Map& map, const ScenePack::TextureMap& record, const TextureImages& images,
                        SceneTextureTable& table, const std::string& prefix)
{
    map.SetChanged();
    const int n = record.texture_size();
    // The name is the prefix plus the first texture name, or "Unloaded" when the record lists no
    // textures.
    map.SetName(n < 1 ? std::string("Unloaded") : prefix + record.texture(0));
    const int type = map.GetMapType();
    // Address modes and the channel index are cut to their low 16 bits.
    map.SetAddressModes(static_cast<uint16_t>(record.addressmodes() & 0xFFFF));
    map.SetTexCoordIndex(record.texcoordchannel() & 0xFFFF);
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    Storage::IStorage* storage = Storage::CMainStorage::Get();
    const TextureLoadSettings& settings = GetTextureLoadSettings();

    for (int i = 0; i < n; ++i) {
        const std::string& name = record.texture(i);
        // The table is keyed by the prefixed name and the map type. The same file loaded under
        // another prefix or map kind therefore gets its own texture.
        const std::string key = prefix + name;
        // Pack sizes are signed; a negative one asks for the file's size.
        uint32_t width = static_cast<uint32_t>(std::max(record.width(), 0));
        // A negative pack size becomes 0, which the loaders pass on so that D3DX uses the file's
        // own size.
        uint32_t height = static_cast<uint32_t>(std::max(record.height(), 0));
        if (settings.sizeModifier)
            settings.sizeModifier->ModifyTextureSize(name, width, height);
        // A texture already in the table is reused as a frame, and the map is marked as not
        // freshly loaded.
        IDirect3DBaseTexture9* frame = table.Find(key, type);
        if (frame) {
            map.SetLoaded(false);
        } else {
            TextureRequest request;
            request.width = width;
            request.height = height;
            request.name = name;
            request.frameCount = n;
            request.frameIndex = i;
            // levelsToDrop is the floor of log2 of the pack width divided by the width after the
            // size hook. For example, 1024 reduced to 256 gives q = 4 and drops 2 levels, while
            // unchanged sizes or a width of 0 drop none.
            const uint32_t q = width ? static_cast<uint32_t>(std::max(record.width(), 0)) / width : 0;
            request.levelsToDrop = q > 1 ? 31 - __builtin_clz(q) : 0;

            TextureFileData data;
            Storage::IStorageFile* file = nullptr;
            // Images embedded in the pack take precedence over files in the main storage.
            const auto image = images.find(name);
            if (image != images.end()) {
                data.data = reinterpret_cast<const uint8_t*>(image->second.data());
                data.size = image->second.size();
            } else if (storage && (file = storage->OpenFile(name)) != nullptr) {
                const int size = file->GetSize();
                data.data = size > 0 ? static_cast<const uint8_t*>(file->GetData(size)) : nullptr;
                data.size = data.data ? static_cast<size_t>(size) : 0;
            } else {
                LogPrintf(g_Log, "FAILED to find and load texture: %s\n", name.c_str());
            }
            // Loading is attempted only when bytes were found. The map counts as loaded even when
            // Load returned null, and a returned frame's reference passes to the table.
            if (data.size > 0) {
                frame = map.Load(device, data, request);
                if (frame)
                    table.Insert(key, type, frame);
                map.SetLoaded(true);
            }
            // The file's data is freed only after Load is done, because `data` points into it.
            if (file) {
                file->FreeData();
                storage->CloseFile(file);
            }
        }
        if (frame)
            map.AddFrame(frame);
        // For map type 4 the map is an EnvironmentMap. If a cube is already registered under the
        // first key, it is adopted, marked complete, and the remaining frames are not processed.
        if (i == 0 && type == 4) {
            auto& environment = static_cast<EnvironmentMap&>(map);
            if (IDirect3DCubeTexture9* cube = FindCubeTexture(key)) {
                if (environment.GetCubeTexture() != cube)
                    environment.SetCubeTexture(cube);
                environment.SetCubeComplete(true);
                break;
            }
        }
    }
}

void LoadCombinedMap(DiffuseAlphaMap& map, const ScenePack::TextureMap& record, const TextureImages& images,
                     SceneTextureTable& table, Map* diffuse)
{
    // Without a diffuse map, the alpha textures load under their own names and nothing is
    // combined.
    if (!diffuse) {
        FindAndLoadTexture(map, record, images, table, std::string());
        return;
    }
    FindAndLoadTexture(map, record, images, table, diffuse->GetName());
    // Combining happens only when the map was marked loaded. A map whose frames all came from the
    // table, already combined under this prefix, is skipped.
    if (map.IsLoaded())
        map.CombineDiffuseAlphaTextures(diffuse);
}
