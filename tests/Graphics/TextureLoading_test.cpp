// Texture maps (frames, UV animation, environment coordinates) and texture loading on the recording
// device: shared textures, missing names, dropped DDS levels, bad DDS files, combining, cube faces.

#include "MaterialTestSupport.h"
#include "TextureFiles.h"

#include <cfloat>
#include <cmath>

using namespace texture_files;

namespace {

// Builds distinct, non-null texture pointers from small numbers (Fake(1) is 16, Fake(3) is 48).
// The tests in this file only store and compare them.
IDirect3DBaseTexture9* Fake(uintptr_t n)
{
    return reinterpret_cast<IDirect3DBaseTexture9*>(n * 16);
}

TEST(TextureMap, FrameChoiceFollowsRateOffsetDelayAndFixedFrame)
{
    DiffuseMap map;
    // Four frames, so frame indices run from 0 to 3 and wrap modulo 4.
    for (uintptr_t i = 1; i <= 4; ++i)
        map.AddFrame(Fake(i));
    EXPECT_EQ(map.GetCurrentTexture(), Fake(1)) << "no rate: first frame";
    map.StartFrameAnimation(2.0f);
    struct Case {
        float clock;
        uint32_t frame;
    };
    // With rate 2 the index is clock times rate, truncated toward zero and wrapped into 0..3. For
    // example, 0.6 gives 1.2, so 1; 2.0 gives 4, so 0; -1.0 gives -2, wrapped to 2; -0.75 gives
    // -1.5, truncated to -1 and wrapped to 3; -0.25 gives -0.5, truncated to 0.
    const Case cases[] = {{0.0f, 0}, {0.4f, 0}, {0.6f, 1}, {2.0f, 0}, {-1.0f, 2}, {-0.75f, 3}, {-0.25f, 0}, {0.75f, 1}};
    for (const Case& c : cases) {
        map.GetFrameClock().SetTime(c.clock);
        EXPECT_EQ(map.GetFrameIndex(), c.frame) << "clock " << c.clock;
    }
    map.DelayFrameAnimation(1.0f);
    EXPECT_EQ(map.GetFrameIndex(), 2u);
    // A fixed frame overrides the clock: index 2 is the third frame added, Fake(3).
    map.SetFixedFrame(2);
    EXPECT_EQ(map.GetCurrentTexture(), Fake(3));
    // A fixed frame past the last of the four frames gives no texture rather than wrapping.
    map.SetFixedFrame(5);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    EXPECT_EQ(map.GetValue(), 255);
}

TEST(TextureMap, UVAnimationScrollsAndRotatesOnlyWithFrames)
{
    DiffuseMap empty;
    // Without frames the UV animation has no effect: the translation stays zero and texture
    // transforms stay disabled.
    empty.StartUVAnimation(UVAnimation{0, 0, 0, 0.5f, 0, 1, 1}, 2.0f);
    empty.UpdateTransform();
    EXPECT_EQ(empty.GetTransform()._31, 0.0f);
    EXPECT_EQ(empty.GetTextureTransformFlags(), static_cast<uint32_t>(D3DTTFF_DISABLE));

    DiffuseMap scroll;
    scroll.AddFrame(Fake(1));
    // Scroll speed 0.5 in u with the 2.0 passed to StartUVAnimation gives a u offset of 0.5 × 2 =
    // 1.0 in _31. That is the third row, which Direct3D adds to two-element texture coordinates; v
    // stays 0.
    scroll.StartUVAnimation(UVAnimation{0, 0, 0, 0.5f, 0, 1, 1}, 2.0f);
    scroll.UpdateTransform();
    const D3DXMATRIX& t = scroll.GetTransform();
    EXPECT_FLOAT_EQ(t._31, 1.0f);
    EXPECT_FLOAT_EQ(t._32, 0.0f);
    EXPECT_EQ(t._33, 0.0f);
    EXPECT_EQ(scroll.GetTextureTransformFlags(), static_cast<uint32_t>(D3DTTFF_COUNT2));

    DiffuseMap rotate;
    rotate.AddFrame(Fake(1));
    // A quarter turn about the centre (0.5, 0.5): the point (1, 0.5), half a unit right of the
    // centre, ends half a unit below it at (0.5, 1).
    rotate.StartUVAnimation(UVAnimation{D3DX_PI / 2, 0.5f, 0.5f, 0, 0, 1, 1}, 1.0f);
    rotate.UpdateTransform();
    D3DXVECTOR3 uv(1.0f, 0.5f, 0.0f), out;
    D3DXVec3TransformCoord(&out, &uv, &rotate.GetTransform());
    EXPECT_NEAR(out.x, 0.5f, 1e-5f);
    EXPECT_NEAR(out.y, 1.0f, 1e-5f);
}

TEST(TextureMap, EnvironmentWithoutCubeUsesTheSphereMap)
{
    EnvironmentMap map;
    map.AddFrame(Fake(1));
    // Even with a UV animation set, an environment map without a cube texture uses camera-space
    // normals and the fixed sphere matrix below.
    map.StartUVAnimation(UVAnimation{1, 0, 0, 1, 1, 2, 2}, 1.0f);
    map.UpdateTransform();
    EXPECT_EQ(map.GetTexCoordIndex(), static_cast<int>(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<uint32_t>(D3DTTFF_COUNT2));
    // The matrix maps a normal's x and y from -1..1 to 0..1 with v flipped, so normal (1, 1)
    // becomes (0.5 + 0.5, -0.5 + 0.5) = (1, 0). The comparison is bit for bit, so no animation
    // term may leak in.
    const D3DXMATRIX sphere(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    EXPECT_EQ(std::memcmp(&map.GetTransform(), &sphere, sizeof sphere), 0);
}

TEST(DdsLevels, DropsWholeLevelsOfWellFormedDxtFilesOnly)
{
    struct Case {
        const char* fourCC;
        size_t skipped;
    };
    // Dropping one level of a 2048 square removes the 2048 × 2048 top level. DXT5 stores a byte
    // per texel, so that is 4194304 bytes; DXT1 stores half a byte, so 2097152.
    for (const Case& c : {Case{"DXT5", 4194304}, Case{"DXT1", 2097152}}) {
        const std::string file = MakeDds(2048, 2048, 12, c.fourCC);
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
        const std::vector<uint8_t> out = DropDdsLevels(bytes, file.size(), 1);
        ASSERT_EQ(out.size(), file.size() - c.skipped) << c.fourCC;
        uint32_t h, w, levels;
        // Height, width and mip count sit at bytes 12, 16 and 28 of the DDS file, after the
        // four-byte magic. The edges halve and the count loses one.
        std::memcpy(&h, &out[12], 4);
        std::memcpy(&w, &out[16], 4);
        std::memcpy(&levels, &out[28], 4);
        EXPECT_EQ(h, 1024u);
        EXPECT_EQ(w, 1024u);
        EXPECT_EQ(levels, 11u);
        // Pixel data starts after the 128-byte header, and what follows must be the source's data
        // from its second level on, byte for byte.
        EXPECT_EQ(std::memcmp(out.data() + 128, bytes + 128 + c.skipped, out.size() - 128), 0);
    }

    const std::string good = MakeDds(256, 256, 9, "DXT5");
    std::string lyingLevels = good;
    Put32(lyingLevels, 28, 30);  // more levels than the data holds
    std::string lyingSize = good;
    // A width of 0x40000000 makes the level sizes far exceed what the file holds.
    Put32(lyingSize, 16, 0x40000000);
    std::string badMagic = good;
    badMagic[0] = 'X';
    // The truncated copy keeps 200 bytes, past the header but short of the data. The header copy
    // keeps 90 bytes, less than the 128-byte header itself.
    const std::string truncated = good.substr(0, 200);
    const std::string header = good.substr(0, 90);
    // A DDS without a DXT fourCC is not a candidate for dropping either.
    const std::string plain = MakeDds(64, 64, 7, nullptr);
    EffectLogWatch log;
    for (const std::string* file : std::initializer_list<const std::string*>{&lyingLevels, &lyingSize, &badMagic, &truncated, &header, &plain}) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(file->data());
        // Each malformed or uncompressed file gives an empty result, meaning no levels were
        // dropped.
        EXPECT_TRUE(DropDdsLevels(bytes, file->size(), 2).empty());
    }
    // At least one of the refused files is reported in the log.
    EXPECT_TRUE(log.Has("DDS levels not dropped"));
    // Asking to drop zero levels also gives an empty result, even for a well-formed file.
    EXPECT_TRUE(DropDdsLevels(reinterpret_cast<const uint8_t*>(good.data()), good.size(), 0).empty());
}

class TextureLoading : public MaterialBench {};

// Halves each edge the loader asks about, so a 2048 texture is requested at 1024.
struct HalvingHook : Map::CTextureSizeModifier {
    void ModifyTextureSize(const std::string&, uint32_t& width, uint32_t& height) override
    {
        width /= 2;
        height /= 2;
    }
};

TEST_F(TextureLoading, SharesByNameAndTypeAndReportsMissingNames)
{
    AddImage("wall.dds", MakeDds(8, 8, 1, nullptr, 0xFF336699u));
    ScenePack::Material record = MakeRecord("M");
    ScenePack::TextureMap* wall = AddMap(record, "Diffuse", {"wall.dds"}, 1, 2 | (2 << 2) | (1 << 4));
    ScenePack::TextureMap* missing = AddMap(record, "Diffuse", {"nowhere.dds"});
    ScenePack::TextureMap* none = AddMap(record, "Diffuse", {});

    DiffuseMap a, b, c, d;
    LightMap light;
    FindAndLoadTexture(a, *wall, images, table, "");
    // The second load of the same name and map type finds the texture in the table. Both maps
    // share one pointer, and only the first reports itself loaded.
    FindAndLoadTexture(b, *wall, images, table, "");
    ASSERT_EQ(a.GetFrames().size(), 1u);
    EXPECT_EQ(a.GetFrames()[0], b.GetFrames()[0]);
    EXPECT_TRUE(a.IsLoaded());
    EXPECT_FALSE(b.IsLoaded()) << "taken from the table";
    EXPECT_EQ(a.GetTexCoordIndex(), 1);
    EXPECT_EQ(a.GetAddressU(), 3);
    EXPECT_EQ(a.GetAddressV(), 2);
    // The light map is keyed apart from the diffuse maps, so the table now holds two textures for
    // one file.
    FindAndLoadTexture(light, *wall, images, table, "");
    EXPECT_EQ(table.GetCount(), 2u) << "a light map of the same file is another texture";

    EffectLogWatch log;
    // A name absent from the image set is logged with that name and leaves the map with no frames.
    FindAndLoadTexture(c, *missing, images, table, "");
    EXPECT_TRUE(log.Has("FAILED to find and load texture: nowhere.dds\n"));
    EXPECT_FALSE(c.HasFrames());
    // With no file names at all, the map keeps the name "Unloaded".
    FindAndLoadTexture(d, *none, images, table, "");
    EXPECT_EQ(d.GetName(), "Unloaded");
    EXPECT_GT(CGraphicsDevice::Instance()->GetMemoryCounters().loadedTextures, 0);
}

TEST_F(TextureLoading, SizeHookDropsDxtLevelsAndBadFilesLoadNothing)
{
    HalvingHook hook;
    // The settings outlive this test while the hook is a local, so the pointer is cleared straight
    // after the one load that should be halved.
    GetTextureLoadSettings().sizeModifier = &hook;
    AddImage("big.dds", MakeDds(2048, 2048, 12, "DXT5"));
    std::string truncated = MakeDds(256, 256, 9, "DXT1");
    truncated.resize(300);
    AddImage("cut.dds", truncated);
    std::string lying = MakeDds(64, 64, 1, "DXT5");
    // A height of 0x7FFFFFFF claims far more data than a 64 square file holds.
    Put32(lying, 12, 0x7FFFFFFF);
    AddImage("lying.dds", lying);
    ScenePack::Material record = MakeRecord("M");
    ScenePack::TextureMap* big = AddMap(record, "Diffuse", {"big.dds"});
    // The pack size of 2048 goes through the hook and becomes a 1024 × 1024 request.
    big->set_width(2048);
    big->set_height(2048);
    ScenePack::TextureMap* bad = AddMap(record, "Diffuse", {"cut.dds", "lying.dds"});
    bad->set_width(512);
    bad->set_height(512);

    DiffuseMap map, broken;
    FindAndLoadTexture(map, *big, images, table, "");
    GetTextureLoadSettings().sizeModifier = nullptr;
    ASSERT_EQ(map.GetFrames().size(), 1u);
    D3DSURFACE_DESC desc{};
    static_cast<IDirect3DTexture9*>(map.GetFrames()[0])->GetLevelDesc(0, &desc);
    // The halved request is met at 1024 while the texture stays DXT5.
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Format, D3DFMT_DXT5);

    EffectLogWatch log;
    // Both files of the bad map are tried, and each logs its own error; neither leaves a frame.
    FindAndLoadTexture(broken, *bad, images, table, "");
    EXPECT_FALSE(broken.HasFrames());
    EXPECT_TRUE(log.Has("Error loading texture cut.dds"));
    EXPECT_TRUE(log.Has("Error loading texture lying.dds"));
}

TEST_F(TextureLoading, LargeRequestsTheDeviceRefusesRetryAtHalfSize)
{
    // A device short of memory: textures above the limit fail although the caps allow them.
    const std::string file = MakeBmp(4, 4, 0x336699);
    // Wraps the 4 × 4 BMP bytes. The request sets the texture's edge, not the file, which is how
    // the unlimited case gets 2048.
    const TextureFileData data{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    struct Case {
        UINT limit, request;
        UINT width;  // of the loaded texture, 0 for none
        const char* retry;  // the retry's log line, null when there is none
    } const cases[] = {
        {1024, 2048, 1024, "Trying to load half sized texture: SUCCEEDED\n"},
        {512, 2048, 0, "Trying to load half sized texture: FAILED\n"},
        {512, 1024, 0, nullptr},  // below 2048: no second try
        {0, 2048, 2048, nullptr},
    };
    // Limit 1024 with request 2048: the first try fails and the half-size retry at 1024 fits.
    // Limit 512: the 1024 retry fails too. Request 1024 is below 2048, so no retry is made. Limit
    // 0 loads at full size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        holder.device->SetTextureEdgeLimit(c.limit);
        TextureRequest request;
        request.width = request.height = c.request;
        request.name = "wide.bmp";
        EffectLogWatch log;
        IDirect3DTexture9* texture = LoadTextureFromMemory(holder.device, data, request, 1, D3DFMT_A8R8G8B8);
        // The limit goes back to zero, which means no limit, before any assertion can return
        // early. A failure here therefore cannot leave the device refusing textures for later
        // cases.
        holder.device->SetTextureEdgeLimit(0);
        // Every limited case fails its first try; only the unlimited case loads without an error
        // line.
        EXPECT_EQ(log.Has("Error loading texture wide.bmp"), c.limit != 0);
        EXPECT_EQ(log.Has("Trying to load half sized texture"), c.retry != nullptr);
        if (c.retry) {
            EXPECT_TRUE(log.Has(c.retry));
        }
        if (!c.width) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.width);
        texture->Release();
    }
}

// Reads the first 32-bit texel of level 0. It returns 0 when the lock fails, which no expected
// value in this file matches.
uint32_t FirstTexel(IDirect3DBaseTexture9* base)
{
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return 0;
    uint32_t texel;
    std::memcpy(&texel, locked.pBits, 4);
    texture->UnlockRect(0);
    return texel;
}

TEST_F(TextureLoading, AlphaAfterDiffuseCombinesOnlyWithTheFlag)
{
    AddImage("colour.dds", MakeDds(4, 4, 1, nullptr, 0xFF102030u));
    AddImage("mask.bmp", MakeBmp(4, 4, 0x405060));
    // Diffuse flag 2 folds the alpha map into one combined diffuse-alpha map; flag 0 keeps two
    // separate maps.
    for (int flag : {2, 0}) {
        SCOPED_TRACE(flag);
        ScenePack::Material record = MakeRecord("Glass");
        AddMap(record, "Diffuse", {"colour.dds"}, 0, flag);
        AddMap(record, "Alpha", {"mask.bmp"});
        EffectLogWatch log;
        // Projection is not a known map id, so the material logs it and leaves that slot empty.
        AddMap(record, "Projection", {"colour.dds"});
        Material material(record, images, table);
        EXPECT_TRUE(log.Has("ERROR: material Glass, unknown map id Projection\n"));
        MaterialEffect& state = material.GetEffectState();
        EXPECT_EQ(state.GetSlot(MaterialEffect::kDiffuse).present, flag == 0);
        EXPECT_EQ(state.GetSlot(MaterialEffect::kAlpha).present, flag == 0);
        EXPECT_EQ(state.GetSlot(MaterialEffect::kDiffuseAlpha).present, flag != 0);
        EXPECT_FALSE(state.GetSlot(MaterialEffect::kProjection).present);
        if (flag) {
            // Colour from the diffuse file, alpha = mean of the mask's channels.
            EXPECT_EQ(FirstTexel(state.GetDiffuseAlphaMap().GetFrames()[0]), 0x50102030u);
        } else {
            // For the separate alpha map, the mask's channels 0x40, 0x50 and 0x60 average to (64 +
            // 80 + 96) / 3 = 80 = 0x50 in the alpha byte.
            EXPECT_EQ(FirstTexel(state.GetAlphaMap().GetFrames()[0]) >> 24, 0x50u);
        }
    }
}

TEST_F(TextureLoading, SixFacesMakeARegisteredCubeThatLaterMapsShare)
{
    // The faces are listed in Direct3D's face order, so face index i gets red 0x10 × (i + 1);
    // negative Y, index 3, is 0x40.
    const char* faces[] = {"px.bmp", "nx.bmp", "py.bmp", "ny.bmp", "pz.bmp", "nz.bmp"};
    for (int i = 0; i < 6; ++i)
        AddImage(faces[i], MakeBmp(8, 8, 0x100000u * static_cast<uint32_t>(i + 1)));
    ScenePack::Material record = MakeRecord("M");
    ScenePack::TextureMap* env = AddMap(record, "Environment", {"px.bmp", "nx.bmp", "py.bmp", "ny.bmp", "pz.bmp", "nz.bmp"});

    EnvironmentMap first, second;
    FindAndLoadTexture(first, *env, images, table, "");
    ASSERT_NE(first.GetCubeTexture(), nullptr) << "the edge comes from the first face without a pack size";
    EXPECT_TRUE(first.IsCubeComplete());
    // The cube is registered under its first face's name.
    EXPECT_EQ(FindCubeTexture("px.bmp"), first.GetCubeTexture());
    EXPECT_EQ(first.GetTexCoordIndex(), static_cast<int>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
    EXPECT_EQ(first.GetTextureTransformFlags(), static_cast<uint32_t>(D3DTTFF_COUNT3));

    // A second map with the same faces finds the registered cube rather than building another, and
    // takes it as its current texture.
    FindAndLoadTexture(second, *env, images, table, "");
    EXPECT_EQ(second.GetCubeTexture(), first.GetCubeTexture());
    EXPECT_EQ(second.GetCurrentTexture(), first.GetCubeTexture());
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(first.GetCubeTexture()->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t texel;
    std::memcpy(&texel, locked.pBits, 4);
    first.GetCubeTexture()->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0);
    // Only the colour bits are checked: negative Y must hold 0x400000, the fourth face's colour.
    EXPECT_EQ(texel & 0xFFFFFF, 0x400000u);
}

}  // namespace
