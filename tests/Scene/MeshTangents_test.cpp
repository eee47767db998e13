// Tangent frames: the file pair (the worked example, corrupt pairs, the switch), the generator on a
// flat quad and across a mirrored seam, and the writer whose files equal the pack writer's.

#include "Scene/TangentFrameFiles.h"
#include "Scene/TangentGenerator.h"
#include "SceneTestSupport.h"
#include "tools/packwriter/TangentFiles.h"

#include <fstream>
#include <sstream>

namespace {

using namespace SceneTest;

// A flat grid of side × side vertices with texture coordinates along x and y, two triangles a cell.
MeshDesc Grid(int side)
{
    // Vertex i sits at (i % side, i / side, 0) with its texture coordinate equal to its position,
    // so a side of 13 gives 169 vertices and 12 × 12 cells, which is 288 triangles.
    MeshDesc grid;
    grid.material = "Stone";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            grid.vertices.push_back(
                Vertex{.position = {float(x), float(y), 0}, .normal = {0, 0, 1}, .uv = {float(x), float(y)}});
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            // The indices are uint16_t, so side × side must stay within 65536. For side 3 and the
            // cell at (1, 1), the corners are a = 4, b = 5, c = 7, d = 8.
            const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side), d = uint16_t(c + 1);
            // Both triangles of a cell share the diagonal a–d.
            grid.indices.insert(grid.indices.end(), {a, b, d, a, d, c});
        }
    return grid;
}

ScenePack::Mesh Message(const MeshDesc& desc)
{
    ScenePack::Mesh message;
    FillMesh(&message, desc);
    return message;
}

// Reads the whole file as raw bytes, so files can be compared byte for byte with the encoders'
// output.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class TangentFixture : public SceneFixture {
protected:
    // Points the tangent directory at this test's own folder and turns the switch on. The
    // destructor undoes both, so tests outside this fixture see the switch off and no directory.
    TangentFixture()
    {
        SetTangentDirectory((root / "Tangents").string());
        g_bUseTangentFiles = true;
    }
    ~TangentFixture() override
    {
        SetTangentDirectory("");
        g_bUseTangentFiles = false;
    }
    // The names follow owner "Board" and mesh index 0, which is what every mesh in these tests
    // uses. An empty tbn writes no frame file, which is how the missing-frame-file case is built.
    void WritePair(const std::string& mend, const std::string& tbn)
    {
        std::filesystem::create_directories(root / "Tangents");
        std::ofstream(root / "Tangents" / "Board0.mend", std::ios::binary) << mend;
        if (!tbn.empty())
            std::ofstream(root / "Tangents" / "Board0.tbn", std::ios::binary) << tbn;
    }
    std::string LogSince(size_t start) { return g_Log.TextSince(start); }

    const std::filesystem::path root{dir.Path()};
    GeomObject owner{"Board"};
};

// Each frame is 8 floats (32 bytes), the same size the tests copy per PackWriter::TbnRecord, so
// vertex v starts at float 8 × v.
const float* FrameOf(const Mesh& mesh, uint32_t vertex)
{
    return reinterpret_cast<const float*>(mesh.m_TangentStream->Lock(false)) + 8 * size_t(vertex);
}

TEST_F(TangentFixture, FilePairGivesTheLayoutAndTheStream)
{
    // 13 × 13 grid: 169 vertices; the pair uses 168 of them in reverse order, 108 triangles.
    Mesh mesh(Message(Grid(13)), scene.get(), &owner, 0, false);
    std::vector<uint32_t> remap, triangles;
    for (uint32_t i = 0; i < 168; ++i)
        remap.push_back(167 - i);
    for (uint32_t t = 0; t < 108; ++t)
        triangles.insert(triangles.end(), {t, t + 1, t + 2});
    std::vector<PackWriter::TbnRecord> frames(168);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i].tangent[0] = float(i);
    // Frame i carries i in its first float, so the later check on vertex 5 shows that frames are
    // taken in output order, not through the remap.
    ASSERT_TRUE(PackWriter::WriteTangentFiles((root / "Tangents").string(), "Board", 0, remap, triangles, frames));

    mesh.PrepareTangentFrames();
    EXPECT_EQ(mesh.m_NumVertices, 168u);
    EXPECT_EQ(mesh.m_NumTriangles, 108u);
    ASSERT_TRUE(mesh.m_TangentStream);
    // 5376 is 168 frames × 32 bytes. The index buffer holds 108 × 3 = 324 two-byte indices, and
    // the highest index used, 109, is below 168.
    EXPECT_EQ(mesh.m_TangentStream->GetSize(), 5376u);
    EXPECT_EQ(mesh.m_VertexBuffer->GetSize(), 168u * 32);
    EXPECT_EQ(mesh.m_IndexBuffer->GetSize(), 324u * 2);
    EXPECT_EQ(FrameOf(mesh, 5)[0], 5.0f);
    // Vertex i copies source vertex 167 - i: (167 - i) % 13, (167 - i) / 13.
    for (uint32_t i : {0u, 40u, 167u}) {
        // For example, vertex 40 copies source 127, which lies at x = 127 % 13 = 10 and y = 127 /
        // 13 = 9.
        EXPECT_EQ(mesh.GetPosition(i).x, float((167 - i) % 13)) << i;
        EXPECT_EQ(mesh.GetPosition(i).y, float((167 - i) / 13)) << i;
    }
}

TEST_F(TangentFixture, FilesAreIgnoredWhileTheSwitchIsOff)
{
    Mesh mesh(Message(Grid(2)), scene.get(), &owner, 0, false);
    ASSERT_TRUE(PackWriter::WriteTangentFiles((root / "Tangents").string(), "Board", 0, {0, 1, 2}, {0, 1, 2},
                                              std::vector<PackWriter::TbnRecord>(3)));
    // Turned off after the fixture turned it on, so the pair written above exists but must not be
    // read.
    g_bUseTangentFiles = false;
    mesh.PrepareTangentFrames();
    EXPECT_EQ(mesh.m_NumVertices, 4u);
    EXPECT_EQ(mesh.m_NumTriangles, 2u);
    // With u running along +x on the flat grid, the computed tangent of vertex 0 is (1, 0, 0).
    EXPECT_NEAR(FrameOf(mesh, 0)[0], 1.0f, 1e-6f);
}

// Encodes each value as 4 little-endian bytes, low byte first, so 0x10000 becomes 00 00 01 00.
std::string U32s(std::initializer_list<uint32_t> values)
{
    std::string out;
    for (uint32_t v : values)
        for (int s = 0; s < 32; s += 8)
            out.push_back(char((v >> s) & 0xFF));
    return out;
}

// As the cases read, a .mend holds a vertex count N, N source vertices, an index count and the
// indices. {3, 0, 1, 2, 3, 0, 1, 2} is therefore well formed, and each case below breaks it in one
// place. frames3 is 3 frames × 32 bytes.
TEST_F(TangentFixture, CorruptPairsAreLoggedAndComputed)
{
    // The grid has 4 vertices; each pair is wrong in one way.
    const std::string frames3(96, '\0');
    struct Case {
        const char* what;
        std::string mend;
        std::string tbn;
        const char* logged;
    };
    // "trailing bytes" adds a ninth word to an otherwise exact 32-byte file. "index count past the
    // end" claims 6 indices but holds 3. "source past the mesh" names vertex 4 while the 2 × 2
    // grid has vertices 0..3.
    const Case cases[] = {
        {"short remap file", U32s({3}), frames3, "shorter than its two counts"},
        {"huge vertex count", U32s({0x10000, 0}), frames3, "outside 1..65535"},
        {"vertex list cut", U32s({3, 0, 1}), frames3, "shorter than its vertex list"},
        {"partial triangle", U32s({3, 0, 1, 2, 2, 0, 1}), frames3, "not whole triangles"},
        {"index count past the end", U32s({3, 0, 1, 2, 6, 0, 1, 2}), frames3, "counts need"},
        {"trailing bytes", U32s({3, 0, 1, 2, 3, 0, 1, 2, 9}), frames3, "counts need"},
        {"index not below N", U32s({3, 0, 1, 2, 3, 0, 1, 3}), frames3, "index 3 of 3"},
        {"source past the mesh", U32s({3, 0, 1, 4, 3, 0, 1, 2}), frames3, "source vertex 4"},
        {"frame file short", U32s({3, 0, 1, 2, 3, 0, 1, 2}), std::string(95, '\0'), "frame file of 95"},
        {"frame file missing", U32s({3, 0, 1, 2, 3, 0, 1, 2}), "", "has no Board0.tbn"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's files so that a leftover Board0.tbn cannot hide the
        // missing-file case.
        std::filesystem::remove_all(root / "Tangents");
        WritePair(c.mend, c.tbn);
        Mesh mesh(Message(Grid(2)), scene.get(), &owner, 0, false);
        ASSERT_TRUE(std::filesystem::exists(root / "Tangents" / "Board0.mend")) << c.what;
        // Only messages logged after this point are searched, so an earlier case's message cannot
        // satisfy this one.
        const size_t start = g_Log.Position();
        mesh.PrepareTangentFrames();
        EXPECT_NE(LogSince(start).find(c.logged), std::string::npos) << c.what << ": " << LogSince(start);
        // Computed from the mesh's own vertices and triangles.
        EXPECT_EQ(mesh.m_NumVertices, 4u) << c.what;
        EXPECT_EQ(mesh.m_NumTriangles, 2u) << c.what;
        ASSERT_TRUE(mesh.m_TangentStream) << c.what;
        // The fallback gives the grid's own 4 frames × 32 bytes.
        EXPECT_EQ(mesh.m_TangentStream->GetSize(), 128u) << c.what;
    }
}

TEST(TangentGenerator, PlanarQuadHasOneFramePerVertex)
{
    // Texture u along x, v along y; one vertex's normal is zero and enters as (0, 0, 1).
    std::vector<TangentKitVertex> kit(4);
    const float corners[4][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        kit[size_t(i)].position = D3DXVECTOR3(corners[i][0], corners[i][1], 0);
        // s runs from 0 to 1 across the quad's width of 2, so texture u still grows along +x.
        kit[size_t(i)].s = corners[i][0] / 2;
        kit[size_t(i)].t = corners[i][1];
    }
    // Projecting (1, 0, 0) off this normal gives (1, 0, 0) − 0.6 × (0.6, 0, 0.8) = (0.64, 0,
    // −0.48). Normalised, that is (0.8, 0, −0.6), which is what is checked at the end. The
    // binormal stays (0, 1, 0) because that is already perpendicular to the normal.
    kit[1].normal = D3DXVECTOR3(0.6f, 0, 0.8f);  // a tilted normal: the frame turns with it
    std::vector<uint32_t> triangles = {0, 1, 2, 0, 2, 3}, remap;
    GenerateTangentFrames(kit, triangles, remap);
    ASSERT_EQ(kit.size(), 4u);
    // No vertex is split, so the remap is the identity and the triangles keep their indices.
    EXPECT_EQ(remap, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    for (size_t i = 0; i < 4; ++i) {
        const TangentKitVertex& v = kit[i];
        EXPECT_NEAR(D3DXVec3Dot(&v.tangent, &v.normal), 0.0f, 1e-6f) << i;
        EXPECT_NEAR(D3DXVec3Dot(&v.binormal, &v.normal), 0.0f, 1e-6f) << i;
        EXPECT_NEAR(D3DXVec3Dot(&v.binormal, &v.tangent), 0.0f, 1e-6f) << i;
        EXPECT_NEAR(D3DXVec3Length(&v.tangent), 1.0f, 1e-6f) << i;
        EXPECT_GT(v.tangent.x, 0.7f) << i;
        EXPECT_NEAR(v.binormal.y, 1.0f, 1e-6f) << i;
        EXPECT_EQ(v.handedness, 1.0f) << i;
    }
    EXPECT_NEAR(kit[0].tangent.x, 1.0f, 1e-6f);
    EXPECT_NEAR(kit[1].tangent.x, 0.8f, 1e-6f);
    EXPECT_NEAR(kit[1].tangent.z, -0.6f, 1e-6f);
}

TEST(TangentGenerator, MirroredSeamSplitsTheSharedVertices)
{
    // Two quads side by side; the right one's u runs backwards (mirrored texture), so vertices 1 and
    // 4 on the seam get a second copy with the opposite tangent.
    std::vector<TangentKitVertex> kit(6);
    for (int i = 0; i < 6; ++i) {
        const float x = float(i % 3), y = float(i / 3);
        kit[size_t(i)].position = D3DXVECTOR3(x, y, 0);
        // For x = 0, 1, 2, s is 0, 1, 0, so u grows to the right on the left quad and shrinks on
        // the right one.
        kit[size_t(i)].s = x <= 1 ? x : 2 - x;
        kit[size_t(i)].t = y;
    }
    std::vector<uint32_t> triangles = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}, remap;
    GenerateTangentFrames(kit, triangles, remap);
    ASSERT_EQ(kit.size(), 8u);
    // Only the appended copies are checked: vertex 6 comes from source 1 and vertex 7 from source
    // 4.
    EXPECT_EQ(std::vector<uint32_t>(remap.begin() + 6, remap.end()), (std::vector<uint32_t>{1, 4}));
    for (size_t t = 0; t < 4; ++t) {
        const float expected = t < 2 ? 1.0f : -1.0f;
        for (int k = 0; k < 3; ++k) {
            // triangles has been rewritten by the generator, so the right quad's corners on the
            // seam now name the copies, which carry tangent −1 and handedness 0.
            const TangentKitVertex& v = kit[triangles[3 * t + size_t(k)]];
            EXPECT_NEAR(v.tangent.x, expected, 1e-6f) << t << "/" << k;
            EXPECT_EQ(v.handedness, t < 2 ? 1.0f : 0.0f) << t << "/" << k;
        }
    }
    // The copies sit where their sources do.
    EXPECT_EQ(kit[6].position, kit[1].position);
    EXPECT_EQ(kit[7].position, kit[4].position);
}

TEST_F(TangentFixture, SavedPairEqualsThePackWritersBytesAndLoadsBack)
{
    g_bUseTangentFiles = false;
    // Frames are computed here with the switch off. Mesh index 12 makes the files Board12.*.
    Mesh computed(Message(Grid(3)), scene.get(), &owner, 12, false);
    computed.PrepareTangentFrames();
    const std::filesystem::path out = root / "Saved";
    computed.SaveTangentFrames(false, out.string());

    std::vector<PackWriter::TbnRecord> frames(computed.m_NumVertices);
    std::memcpy(frames.data(), computed.m_TangentStream->Lock(false), frames.size() * 32);
    EXPECT_EQ(ReadFile(out / "Board12.mend"), PackWriter::EncodeMend(computed.m_Remap, computed.m_Triangles));
    EXPECT_EQ(ReadFile(out / "Board12.tbn"), PackWriter::EncodeTbn(frames));
    // A 3 × 3 grid has 4 cells, so 8 triangles and 24 indices. The 8 bytes are the two 4-byte
    // counts.
    EXPECT_EQ(ReadFile(out / "Board12.mend").size(), 8 + 4 * computed.m_Remap.size() + 4 * 24);

    // The variant: the same remap bytes; frames from the second buffer, none here.
    computed.SaveTangentFrames(true, out.string());
    EXPECT_EQ(ReadFile(out / "Board12.mends"), ReadFile(out / "Board12.mend"));
    EXPECT_FALSE(std::filesystem::exists(out / "Board12.tbns"));

    // Loads the saved pair back and expects every field to match what was computed.
    g_bUseTangentFiles = true;
    SetTangentDirectory(out.string());
    Mesh loaded(Message(Grid(3)), scene.get(), &owner, 12, false);
    loaded.PrepareTangentFrames();
    EXPECT_EQ(loaded.m_Remap, computed.m_Remap);
    EXPECT_EQ(loaded.m_Triangles, computed.m_Triangles);
    EXPECT_EQ(loaded.m_NumVertices, computed.m_NumVertices);
    EXPECT_EQ(std::memcmp(loaded.m_TangentStream->Lock(false), computed.m_TangentStream->Lock(false),
                          computed.m_TangentStream->GetSize()),
              0);
    EXPECT_EQ(*loaded.m_VertexData, *computed.m_VertexData);
}

TEST_F(TangentFixture, SaverSkipsAMeshWithoutFramesAndNamesWithoutPadding)
{
    Mesh plain(Message(Grid(2)), scene.get(), &owner, 12, false);
    // This mesh was never prepared and so has no frames. The saver writes nothing and does not
    // even create the directory.
    plain.SaveTangentFrames(false, (root / "Nothing").string());
    EXPECT_FALSE(std::filesystem::exists(root / "Nothing"));
    // The index is appended as plain digits, with no zero padding.
    EXPECT_EQ(TangentFileName("Pier", 12, ".mend"), "Pier12.mend");
    // 4 frame vertices and 2 triangles: 4 + 16 + 4 + 24 bytes.
    EXPECT_EQ(EncodeMendFile({0, 1, 2, 3}, {0, 1, 2, 0, 2, 3}).size(), 48u);
}

}  // namespace
