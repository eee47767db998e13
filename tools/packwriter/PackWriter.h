#pragma once
// Builds scene packs from short C++ descriptions and writes ".sss" files. For tools and tests; the
// programs only read packs.
//
//   PackWriter::PackBuilder pack;
//   pack.AddTextureImage("ground.dds", PackWriter::MakeDdsArgb(4, 4, pixels));
//   pack.AddMaterial({.name = "Ground", .maps = {{.type = "Diffuse", .textures = {"ground.dds"}}}});
//   pack.AddGeomObject({.object = {.name = "Ground"}, .frames = {{.meshes = {PackWriter::MakeBox("Ground", 274, {5, 5, 0.1f})}}}});
//   pack.WriteFile("vellmoor.sss");

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Scene/Pack/PackFormat.h"
#include "Scene/Scene.pb.h"

namespace PackWriter {

// 16 floats, row-major for row vectors: translation in [12..14].
using Matrix4 = std::array<float, 16>;

Matrix4 Identity();
Matrix4 Translation(float x, float y, float z);
// Left-handed perspective projection in Direct3D form (values[11] = 1, values[15] = 0).
Matrix4 PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

struct Key {
    int32_t time = 0;  // ms
    Matrix4 matrix = Identity();
};

struct ObjectDesc {
    std::string name{};
    std::string parent{};  // empty: the scene root
    std::vector<Key> keys = {Key{}};
    int32_t animTimeStart = 0;  // ms; written when not zero
    int32_t animTimeEnd = 0;
    std::string metadata{};  // JSON; written when not empty
};

// One vertex with every element the writer knows; a format takes the elements it has.
struct Vertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{0, 0, 1};
    std::array<float, 2> uv{};
    std::array<float, 2> uv2{};            // second texture-coordinate set
    std::array<float, 3> weights{};        // blend weights of skinned formats
    std::array<uint8_t, 4> bones{};        // bone numbers of skinned formats (last-beta bytes)
    uint32_t diffuse = 0xFFFFFFFF;         // 0xAARRGGBB
};

struct MeshDesc {
    std::string material{};
    uint32_t vertexFormat = ScenePack::kFvfPositionNormalTex1;
    std::vector<Vertex> vertices{};
    std::vector<uint16_t> indices{};  // triangle list
    std::vector<std::pair<std::string, int>> bones{};  // driving object, bone number
    std::string metadata{};
};

struct MeshFrameDesc {
    int32_t time = 33;  // ms; static geometry carries one frame at 33
    std::vector<MeshDesc> meshes{};
};

struct GeomObjectDesc {
    ObjectDesc object{};
    std::vector<MeshFrameDesc> frames{};  // none: a dummy without geometry
};

struct MapDesc {
    std::string type = "Diffuse";
    std::vector<std::string> textures{};
    int32_t addressModes = 0;
    int32_t texCoordChannel = 0;
    int32_t width = 0;  // authored size; written when not zero
    int32_t height = 0;
};

struct MaterialDesc {
    std::string name{};
    Rgba diffuse{1, 1, 1, 1};
    Rgba ambient{1, 1, 1, 1};
    Rgba specular{0, 0, 0, 1};
    Rgba emissive{0, 0, 0, 1};
    float power = 0;
    bool twoSided = false;
    int32_t alphaRef = 0;  // written when not zero
    std::vector<MapDesc> maps{};
    std::string metadata{};
};

struct LightDesc {
    ObjectDesc object{};
    ScenePack::Light::Type type = ScenePack::Light::POINT;
    Rgba diffuse{1, 1, 1, 1};
    Rgba specular{1, 1, 1, 1};
    Rgba ambient{0, 0, 0, 1};
    float range = 100, falloff = 1, attenConst = 1, attenLinear = 0, attenQuad = 0, theta = 0, phi = 0;
    std::vector<std::string> excluded{};
};

struct CameraDesc {
    ObjectDesc object{};
    Matrix4 projection = PerspectiveFovLH(0.785398f, 4.0f / 3.0f, 0.1f, 1000.0f);
};

// Vertex records of the format, little-endian in element order. Elements that Vertex does not
// carry (point size, specular, texture sets past the second) are zeros; texture sets take as many
// of u, v (then zeros) as the format gives them. Throws std::invalid_argument for a format that
// has no position or is not a flexible vertex format.
std::string EncodeVertices(uint32_t vertexFormat, const std::vector<Vertex>& vertices);
std::string EncodeIndices(const std::vector<uint16_t>& indices);

// An axis-aligned box around the origin: 24 vertices with outward normals, 12 triangles wound
// clockwise seen from outside in the scene's right-handed world: front faces through a scene camera.
MeshDesc MakeBox(const std::string& material, uint32_t vertexFormat, std::array<float, 3> halfSize);

class PackBuilder {
public:
    PackBuilder& AddTextureImage(const std::string& name, std::string data);
    // The file's bytes as an image of that name. False when it cannot be read.
    bool AddTextureFile(const std::string& name, const std::string& path);
    PackBuilder& AddMaterial(const MaterialDesc& material);
    PackBuilder& AddGeomObject(const GeomObjectDesc& object);
    PackBuilder& AddLight(const LightDesc& light);
    PackBuilder& AddCamera(const CameraDesc& camera);
    PackBuilder& SetEnvironment(const Rgba& ambient, const std::vector<std::string>& excluded = {});
    PackBuilder& SetMetadata(const std::string& json);

    // The message itself, for what the descriptions do not cover.
    ScenePack::Scene& Pack() { return m_Pack; }
    const ScenePack::Scene& Pack() const { return m_Pack; }

    // The ".sss" bytes: fields in ascending number, repeated elements in the order added.
    std::string Serialize() const;
    bool WriteFile(const std::string& path) const;

private:
    ScenePack::Scene m_Pack;
};

void FillColor(ScenePack::Color* color, const Rgba& rgba);
void FillMatrix(ScenePack::Matrix* matrix, const Matrix4& values);
void FillObject(ScenePack::ObjectProperties* object, const ObjectDesc& desc);
void FillMesh(ScenePack::Mesh* mesh, const MeshDesc& desc);

}  // namespace PackWriter
