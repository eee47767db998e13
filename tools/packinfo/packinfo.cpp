// packinfo: summary and check of a scene pack (".sss").
//
//   packinfo [--quiet] [--allow-external] <pack.sss>
//
// Prints counts per kind, the objects with their kinds and parents, the materials with their maps,
// the meshes with their formats and sizes, then every problem found. --allow-external accepts
// materials, textures, parents and bones that the pack does not hold (they may come from other
// packs or from the storage). --quiet prints the problems only.
// Exit status: 0 sound, 1 broken (does not parse, or has errors), 2 bad arguments or unreadable file.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Scene/Pack/PackFormat.h"
#include "Scene/Pack/PackReader.h"
#include "Scene/Pack/PackValidator.h"
#include "Scene/Scene.pb.h"

namespace {

// Maps the light's type number to the word printed after "light"; any number outside the three
// known types prints as "unknown" rather than failing.
const char* LightTypeName(int type)
{
    switch (type) {
    case ScenePack::Light::POINT: return "point";
    case ScenePack::Light::SPOT: return "spot";
    case ScenePack::Light::DIRECTIONAL: return "directional";
    default: return "unknown";
    }
}

// An object with an empty parent name hangs from the scene root. The returned pointer points into
// the object's own name string, so it is only good while that object lives.
const char* ParentText(const ScenePack::ObjectProperties& object)
{
    return object.parentname().empty() ? "(root)" : object.parentname().c_str();
}

// Prints one line per object: name, then kind with any extra text appended directly, then parent,
// then the count of matrix frames as its keys.
void PrintObject(const char* kind, const ScenePack::ObjectProperties& object, const std::string& extra)
{
    std::printf("  %s  %s%s  parent %s  keys %d\n", object.name().c_str(), kind, extra.c_str(), ParentText(object),
                object.matrixframe_size());
}

void PrintMesh(int frame, int index, const ScenePack::Mesh& mesh)
{
    // A format the layout table does not know prints a stride of 0 bytes instead of a made-up
    // size; the raw format number is still shown.
    const ScenePack::VertexLayout layout = ScenePack::DescribeVertexFormat(uint32_t(mesh.vertexformat()));
    std::printf("    frame %d mesh %d: material %s  format %d (%d bytes)  %d vertices  %d indices  data %zu + %zu bytes",
                frame, index, mesh.materialname().c_str(), mesh.vertexformat(), layout.valid ? layout.stride : 0,
                mesh.numvertices(), mesh.numindices(), mesh.vertices().size(), mesh.indices().size());
    // The bone count joins the line only when the mesh names bones, so plain meshes keep a short
    // line.
    if (mesh.bone_size() > 0) {
        std::printf("  %d bones", mesh.bone_size());
    }
    std::printf("\n");
}

void PrintSummary(const ScenePack::Scene& pack)
{
    std::printf("counts: %d texture images, %d materials, %d geometry objects, %d lights, %d cameras, environment %s\n",
                pack.textureimage_size(), pack.material_size(), pack.geomobject_size(), pack.light_size(),
                pack.camera_size(), pack.has_environment() ? "yes" : "no");
    std::printf("texture images:\n");
    for (const ScenePack::TextureImage& image : pack.textureimage()) {
        // A texture counts as DDS when its data begins with the four-byte "DDS " magic; data
        // shorter than four bytes compares unequal and is not marked.
        const bool dds = image.data().compare(0, 4, "DDS ") == 0;
        std::printf("  %s  %zu bytes%s\n", image.name().c_str(), image.data().size(), dds ? "  DDS" : "");
    }
    std::printf("materials:\n");
    for (const ScenePack::Material& material : pack.material()) {
        std::printf("  %s  power %g  two-sided %s  alphaRef %d\n", material.name().c_str(), material.power(),
                    material.twosided() ? "yes" : "no", material.alpharef());
        for (const ScenePack::TextureMap& map : material.texturemap()) {
            std::printf("    %s (channel %d, address modes %d):", map.typename_().c_str(), map.texcoordchannel(),
                        map.addressmodes());
            for (const std::string& texture : map.texture()) {
                std::printf(" %s", texture.c_str());
            }
            std::printf("\n");
        }
    }
    std::printf("objects:\n");
    for (const ScenePack::GeomObject& object : pack.geomobject()) {
        // Meshes print under their object, grouped by mesh frame, so "frame 0 mesh 1" is the
        // second mesh of the first frame.
        PrintObject("geometry", object.object(), "  mesh frames " + std::to_string(object.meshframe_size()));
        for (int f = 0; f < object.meshframe_size(); ++f) {
            for (int m = 0; m < object.meshframe(f).mesh_size(); ++m) {
                PrintMesh(f, m, object.meshframe(f).mesh(m));
            }
        }
    }
    for (const ScenePack::Light& light : pack.light()) {
        PrintObject("light", light.object(), std::string(" ") + LightTypeName(light.type()));
    }
    for (const ScenePack::Camera& camera : pack.camera()) {
        PrintObject("camera", camera.object(), "");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    ScenePack::ValidateOptions options;
    const char* path = nullptr;
    // Flags may come before or after the path, in any order. An unknown option or a second path
    // clears the path and stops the loop, which falls through to the usage message.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (std::strcmp(argv[i], "--allow-external") == 0) {
            // This only turns off the rule that references resolve within this pack; every other
            // check still runs.
            options.localReferences = false;
        } else if (argv[i][0] == '-' || path != nullptr) {
            path = nullptr;
            break;
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: packinfo [--quiet] [--allow-external] <pack.sss>\n");
        return 2;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "packinfo: cannot open %s\n", path);
        return 2;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A pack above the format's size limit is reported as broken (1), a failed read as unreadable
    // (2); the same message covers both.
    if (file.bad() || bytes.size() > size_t(ScenePack::kMaxPackBytes)) {
        std::fprintf(stderr, "packinfo: cannot read %s, or it is larger than %d bytes\n", path, ScenePack::kMaxPackBytes);
        return bytes.size() > size_t(ScenePack::kMaxPackBytes) ? 1 : 2;
    }

    ScenePack::Scene pack;
    // The summary and the checks run even when parsing fails, over whatever ParsePack left in the
    // message, so a truncated pack still lists what it has.
    const bool parsed = ScenePack::ParsePack(bytes.data(), int(bytes.size()), &pack);
    if (!quiet) {
        std::printf("pack: %s (%zu bytes)\n", path, bytes.size());
        PrintSummary(pack);
    }
    int errors = 0, warnings = 0;
    if (!parsed) {
        std::printf("ERROR: the pack does not parse (truncated, malformed or missing a required field: %s)\n",
                    pack.InitializationErrorString().c_str());
        ++errors;
    }
    // Every problem is printed as it is counted; only errors decide the exit status, warnings
    // never do.
    for (const ScenePack::Problem& problem : ScenePack::ValidatePack(pack, options)) {
        const bool error = problem.severity == ScenePack::Severity::Error;
        (error ? errors : warnings)++;
        std::printf("%s: %s: %s\n", error ? "ERROR" : "WARNING", problem.where.c_str(), problem.what.c_str());
    }
    std::printf("%d errors, %d warnings\n", errors, warnings);
    return errors > 0 ? 1 : 0;
}
