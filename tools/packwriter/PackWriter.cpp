/*
 * Turns plain descriptions of textures, materials, objects, lights and cameras into the scene
 * pack's message, one Add or Set call each, with matrix and box helpers for callers. Vertices and
 * indices become little-endian byte strings whose attributes follow the vertex format's layout.
 * Builder calls return the builder for chaining and append in call order. The message is
 * serialized only by Serialize or WriteFile.
 */
#include "PackWriter.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Bytes.h"

namespace PackWriter {

Matrix4 Identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix4 Translation(float x, float y, float z)
{
    Matrix4 m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Depth maps to 0 at the near plane and 1 at the far one. With z' = z·depth − zNear·depth and w =
// z, z' is 0 at zNear and zFar at zFar, which gives 1 after the divide. For zNear 1 and zFar 101,
// depth is 1.01. The x scale is the y scale divided by the aspect.
Matrix4 PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    const float yScale = 1.0f / std::tan(fovY / 2);
    const float depth = zFar / (zFar - zNear);
    return {yScale / aspect, 0, 0, 0, 0, yScale, 0, 0, 0, 0, depth, 1, 0, 0, -zNear * depth, 0};
}

std::string EncodeVertices(uint32_t vertexFormat, const std::vector<Vertex>& vertices)
{
    const ScenePack::VertexLayout layout = ScenePack::DescribeVertexFormat(vertexFormat);
    // A format without position floats cannot be written, since every vertex starts with its
    // position; the error names the format number.
    if (!layout.valid || layout.positionFloats == 0) {
        throw std::invalid_argument("not a vertex format with a position: " + std::to_string(vertexFormat));
    }
    std::string out;
    out.reserve(vertices.size() * size_t(layout.stride));
    for (const Vertex& v : vertices) {
        for (float p : v.position) {
            AppendF32(out, p);
        }
        // A four-float position gets 1 as its last component.
        if (layout.positionFloats == 4) {
            AppendF32(out, 1.0f);
        }
        // When the last blend value holds bone indices, it takes bytes instead of a weight float,
        // so 4 blend values with indices give 3 weights. Only the first 3 weight slots come from
        // the vertex; any further slot is 0.
        const int weightSlots = layout.blendValues - (layout.lastBetaIsIndices ? 1 : 0);
        for (int i = 0; i < weightSlots; ++i) {
            AppendF32(out, i < 3 ? v.weights[size_t(i)] : 0.0f);
        }
        if (layout.lastBetaIsIndices) {
            for (uint8_t bone : v.bones) {
                AppendU8(out, bone);
            }
        }
        if (layout.normalOffset >= 0) {
            for (float n : v.normal) {
                AppendF32(out, n);
            }
        }
        // Point size and specular have no source in Vertex, so they are written as zero when the
        // format has them.
        if (layout.pointSizeOffset >= 0) {
            AppendF32(out, 0.0f);
        }
        if (layout.diffuseOffset >= 0) {
            AppendU32(out, v.diffuse);
        }
        if (layout.specularOffset >= 0) {
            AppendU32(out, 0);
        }
        for (int set = 0; set < layout.texCoordSets; ++set) {
            // The first set takes uv, the second uv2, and any later set zeros; floats past the
            // second in a set are zero too.
            const std::array<float, 2> uv = set == 0 ? v.uv : set == 1 ? v.uv2 : std::array<float, 2>{};
            for (int i = 0; i < layout.texCoordFloats[set]; ++i) {
                AppendF32(out, i < 2 ? uv[size_t(i)] : 0.0f);
            }
        }
    }
    return out;
}

std::string EncodeIndices(const std::vector<uint16_t>& indices)
{
    std::string out;
    out.reserve(indices.size() * 2);
    for (uint16_t index : indices) {
        AppendU16(out, index);
    }
    return out;
}

// Builds 24 vertices and 36 indices: four corners and two triangles per face. Each corner is (n +
// c0·u + c1·v) scaled per axis by halfSize, so on the +X face, corner (1, 1) lands at (hx, hy,
// hz).
MeshDesc MakeBox(const std::string& material, uint32_t vertexFormat, std::array<float, 3> halfSize)
{
    using V3 = std::array<float, 3>;
    // Outward normal n and in-face axes u, v with u x v = n, so (c0, c1, c2) and (c0, c2, c3) turn
    // clockwise seen from outside in the scene's right-handed, Z-up world. A scene camera flips its
    // Z axis into the view, so the screen shows that world unmirrored and these are front faces.
    struct Face {
        V3 n, u, v;
    };
    static const Face kFaces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    // Corners go round the square in order, so the index lists 0, 1, 2 and 0, 2, 3 split it along
    // one diagonal.
    static const float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    MeshDesc mesh{.material = material, .vertexFormat = vertexFormat};
    for (const Face& face : kFaces) {
        const auto base = uint16_t(mesh.vertices.size());
        for (const auto& c : kCorners) {
            Vertex vertex;
            for (size_t i = 0; i < 3; ++i) {
                vertex.position[i] = (face.n[i] + c[0] * face.u[i] + c[1] * face.v[i]) * halfSize[i];
            }
            vertex.normal = face.n;
            // Corner c0 = -1 maps to u 0 and c1 = 1 to v 0, so texture v runs against the face's v
            // axis.
            vertex.uv = {(c[0] + 1) / 2, (1 - c[1]) / 2};
            // Full weight in the first slot, for formats that carry weights.
            vertex.weights = {1, 0, 0};
            mesh.vertices.push_back(vertex);
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) {
            mesh.indices.push_back(uint16_t(base + i));
        }
    }
    return mesh;
}

void FillColor(ScenePack::Color* color, const Rgba& rgba)
{
    color->set_r(rgba.r);
    color->set_g(rgba.g);
    color->set_b(rgba.b);
    color->set_a(rgba.a);
}

void FillMatrix(ScenePack::Matrix* matrix, const Matrix4& values)
{
    matrix->mutable_values()->Assign(values.begin(), values.end());
}

// Optional fields are set only when they differ from empty or zero, so a default leaves them
// absent from the message; keys are added in the order given.
void FillObject(ScenePack::ObjectProperties* object, const ObjectDesc& desc)
{
    object->set_name(desc.name);
    if (!desc.parent.empty()) {
        object->set_parentname(desc.parent);
    }
    if (desc.animTimeStart != 0) {
        object->set_animtimestart(desc.animTimeStart);
    }
    if (desc.animTimeEnd != 0) {
        object->set_animtimeend(desc.animTimeEnd);
    }
    for (const Key& key : desc.keys) {
        ScenePack::MatrixFrame* frame = object->add_matrixframe();
        frame->set_time(key.time);
        FillMatrix(frame->mutable_matrix(), key.matrix);
    }
    if (!desc.metadata.empty()) {
        object->set_metadata(desc.metadata);
    }
}

void FillMesh(ScenePack::Mesh* mesh, const MeshDesc& desc)
{
    if (!desc.material.empty()) {
        mesh->set_materialname(desc.material);
    }
    mesh->set_vertexformat(int32_t(desc.vertexFormat));
    mesh->set_numvertices(int32_t(desc.vertices.size()));
    mesh->set_vertices(EncodeVertices(desc.vertexFormat, desc.vertices));
    // The index count and data are written only when there are indices; the vertex count is always
    // written, even when it is 0.
    if (!desc.indices.empty()) {
        mesh->set_numindices(int32_t(desc.indices.size()));
        mesh->set_indices(EncodeIndices(desc.indices));
    }
    for (const auto& [name, index] : desc.bones) {
        ScenePack::Bone* bone = mesh->add_bone();
        bone->set_name(name);
        bone->set_index(index);
    }
    if (!desc.metadata.empty()) {
        mesh->set_metadata(desc.metadata);
    }
}

// The data is taken by value and moved into the message.
PackBuilder& PackBuilder::AddTextureImage(const std::string& name, std::string data)
{
    ScenePack::TextureImage* image = m_Pack.add_textureimage();
    image->set_name(name);
    image->set_data(std::move(data));
    return *this;
}

// Returns false and adds nothing when the file cannot be opened or a read error occurs; an empty
// file adds an empty image.
bool PackBuilder::AddTextureFile(const std::string& name, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return false;
    }
    AddTextureImage(name, std::move(data));
    return true;
}

// The four colours, power and two-sided flag are always written; alphaRef, address modes, width
// and height only when non-zero.
PackBuilder& PackBuilder::AddMaterial(const MaterialDesc& desc)
{
    ScenePack::Material* material = m_Pack.add_material();
    material->set_name(desc.name);
    FillColor(material->mutable_diffuse(), desc.diffuse);
    FillColor(material->mutable_ambient(), desc.ambient);
    FillColor(material->mutable_specular(), desc.specular);
    FillColor(material->mutable_emissive(), desc.emissive);
    material->set_power(desc.power);
    material->set_twosided(desc.twoSided);
    if (desc.alphaRef != 0) {
        material->set_alpharef(desc.alphaRef);
    }
    for (const MapDesc& mapDesc : desc.maps) {
        ScenePack::TextureMap* map = material->add_texturemap();
        map->set_typename_(mapDesc.type);
        if (mapDesc.addressModes != 0) {
            map->set_addressmodes(mapDesc.addressModes);
        }
        map->set_texcoordchannel(mapDesc.texCoordChannel);
        if (mapDesc.width != 0) {
            map->set_width(mapDesc.width);
        }
        if (mapDesc.height != 0) {
            map->set_height(mapDesc.height);
        }
        for (const std::string& texture : mapDesc.textures) {
            map->add_texture(texture);
        }
    }
    if (!desc.metadata.empty()) {
        material->set_metadata(desc.metadata);
    }
    return *this;
}

PackBuilder& PackBuilder::AddGeomObject(const GeomObjectDesc& desc)
{
    ScenePack::GeomObject* object = m_Pack.add_geomobject();
    FillObject(object->mutable_object(), desc.object);
    // Mesh frames and their meshes keep the order of the description.
    for (const MeshFrameDesc& frameDesc : desc.frames) {
        ScenePack::MeshFrame* frame = object->add_meshframe();
        frame->set_time(frameDesc.time);
        for (const MeshDesc& mesh : frameDesc.meshes) {
            FillMesh(frame->add_mesh(), mesh);
        }
    }
    return *this;
}

PackBuilder& PackBuilder::AddLight(const LightDesc& desc)
{
    ScenePack::Light* light = m_Pack.add_light();
    FillObject(light->mutable_object(), desc.object);
    // Every light number is written whatever its value, unlike the optional material fields.
    light->set_type(desc.type);
    FillColor(light->mutable_diffuse(), desc.diffuse);
    FillColor(light->mutable_specular(), desc.specular);
    FillColor(light->mutable_ambient(), desc.ambient);
    light->set_range(desc.range);
    light->set_falloff(desc.falloff);
    light->set_attenconst(desc.attenConst);
    light->set_attenlinear(desc.attenLinear);
    light->set_attenquad(desc.attenQuad);
    light->set_theta(desc.theta);
    light->set_phi(desc.phi);
    for (const std::string& name : desc.excluded) {
        light->add_excludedobject(name);
    }
    return *this;
}

PackBuilder& PackBuilder::AddCamera(const CameraDesc& desc)
{
    ScenePack::Camera* camera = m_Pack.add_camera();
    FillObject(camera->mutable_object(), desc.object);
    FillMatrix(camera->mutable_projectionmatrix(), desc.projection);
    return *this;
}

PackBuilder& PackBuilder::SetEnvironment(const Rgba& ambient, const std::vector<std::string>& excluded)
{
    ScenePack::Environment* environment = m_Pack.mutable_environment();
    FillColor(environment->mutable_ambient(), ambient);
    // Clearing first makes the exclusion list exactly the one passed here, not an addition to
    // earlier calls.
    environment->clear_ambientexcludedobject();
    for (const std::string& name : excluded) {
        environment->add_ambientexcludedobject(name);
    }
    return *this;
}

PackBuilder& PackBuilder::SetMetadata(const std::string& json)
{
    // Replaces any metadata set before.
    m_Pack.set_metadata(json);
    return *this;
}

std::string PackBuilder::Serialize() const
{
    // Partial: tests write packs that lack required fields on purpose.
    return m_Pack.SerializePartialAsString();
}

bool PackBuilder::WriteFile(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = Serialize();
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing before the test makes a failed final flush count. A file that did not open leaves
    // the stream failed, so that also returns false.
    file.close();
    return bool(file);
}

}  // namespace PackWriter
