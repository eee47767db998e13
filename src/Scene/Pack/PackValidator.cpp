#include "Scene/Pack/PackValidator.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Foundation/Log.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/Scene.pb.h"

namespace ScenePack {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// What a reader removes for an unsound finding. Objects are addressed by list (geometry, lights,
// cameras) and index.
struct Removal {
    enum Kind { None, Mesh, MeshFrame, MatrixFrame, Object, MatrixFrameTail, ExclusionTail };
    Kind kind = None;
    int list = 0;
    int object = 0;
    int frame = 0;
    int mesh = 0;
};

enum ObjectList { kGeometry, kLights, kCameras };

const char* const kRemovalText[] = {"", "mesh skipped", "mesh frame skipped", "matrix frame skipped",
                                    "object skipped", "entries past 65535 ignored",
                                    "entries past 65535 ignored"};

struct Finding {
    Problem problem;
    Removal removal;
};

bool IsKnownMapType(std::string_view name)
{
    static constexpr std::string_view kLoaded[] = {"Diffuse", "Diffuse2", "Diffuse3",     "Bump",    "Environment",
                                                   "Alpha",   "Light",    "DiffuseAlpha", "EnvAlpha"};
    return std::find(std::begin(kLoaded), std::end(kLoaded), name) != std::end(kLoaded);
}

std::string Quoted(const char* kind, const std::string& name)
{
    return std::string(kind) + " \"" + name + "\"";
}

// CheckMesh with the layout of the mesh's format already looked up.
std::string MeshFault(const Mesh& mesh, const VertexLayout& layout)
{
    if (mesh.numvertices() < 0) {
        return Format("vertex count %d is negative", mesh.numvertices());
    }
    if (!layout.valid || layout.positionFloats == 0) {
        return Format("vertex format %d is not a known format with a position", mesh.vertexformat());
    }
    const int64_t vertexBytes = int64_t(mesh.numvertices()) * layout.stride;
    if (int64_t(mesh.vertices().size()) != vertexBytes) {
        return Format("vertex data holds %zu bytes, %d vertices of format %d take %" PRId64, mesh.vertices().size(),
                      mesh.numvertices(), mesh.vertexformat(), vertexBytes);
    }
    if (mesh.numindices() < 0 || mesh.numindices() % 3 != 0) {
        return Format("index count %d is not a multiple of 3", mesh.numindices());
    }
    if (int64_t(mesh.indices().size()) != 2 * int64_t(mesh.numindices())) {
        return Format("index data holds %zu bytes, %d indices take %" PRId64, mesh.indices().size(), mesh.numindices(),
                      2 * int64_t(mesh.numindices()));
    }
    // The highest index first, in a loop without early exit that the compiler can vectorize; the
    // first index out of range is looked for only when there is one.
    const auto* bytes = reinterpret_cast<const unsigned char*>(mesh.indices().data());
    int highest = -1;
    for (int i = 0; i < mesh.numindices(); ++i) {
        highest = std::max(highest, bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    if (highest >= mesh.numvertices()) {
        for (int i = 0; i < mesh.numindices(); ++i) {
            const int index = bytes[2 * i] | bytes[2 * i + 1] << 8;
            if (index >= mesh.numvertices()) {
                return Format("index %d at position %d is outside the %d vertices", index, i, mesh.numvertices());
            }
        }
    }
    for (const Bone& bone : mesh.bone()) {
        if (bone.index() < 0 || bone.index() > kMaxBoneIndex) {
            return Format("bone \"%s\" has number %d, outside 0..%d", bone.name().c_str(), bone.index(), kMaxBoneIndex);
        }
    }
    return {};
}

// Where a finding lies, e.g. object "Ground" mesh frame 0 mesh 1. Spelled out only for a finding:
// a large pack has far more places than findings.
struct Place {
    const char* kind = nullptr;  // "object", "light", ...; none for the environment
    const std::string* name = nullptr;
    const char* frameKind = nullptr;  // "matrix frame" or "mesh frame"
    int frame = 0;
    int mesh = -1;

    Place InFrame(const char* kindOfFrame, int index) const
    {
        Place place = *this;
        place.frameKind = kindOfFrame;
        place.frame = index;
        return place;
    }
    Place InMesh(int index) const
    {
        Place place = *this;
        place.mesh = index;
        return place;
    }
    std::string Text() const
    {
        if (kind == nullptr) {
            return "environment";
        }
        std::string text = Quoted(kind, *name);
        if (frameKind != nullptr) {
            text += Format(" %s %d", frameKind, frame);
        }
        if (mesh >= 0) {
            text += Format(" mesh %d", mesh);
        }
        return text;
    }
};

// Names are looked up while the pack stands still, so the tables hold views into it.
using NameSet = std::unordered_set<std::string_view>;

// One pass over a pack in file order. The checks see the pack as it is, so removals can uncover
// further findings (a frame that lost a mesh no longer matches); DropUnsoundItems repeats passes.
// With allFindings false the pass looks only for what a reader removes (the findings that carry a
// Removal), in the same order, and skips the name tables, references and metadata.
class Inspector {
public:
    Inspector(const Scene& pack, const ValidateOptions& options, bool allFindings)
        : m_Pack(pack), m_Options(options), m_AllFindings(allFindings)
    {
    }

    std::vector<Finding> Run()
    {
        if (m_AllFindings) {
            CollectNames();
            CheckTextureImages();
            CheckMaterials();
        }
        for (int i = 0; i < m_Pack.geomobject_size(); ++i) {
            CheckGeomObject(i);
        }
        for (int i = 0; i < m_Pack.light_size(); ++i) {
            CheckLight(i);
        }
        for (int i = 0; i < m_Pack.camera_size(); ++i) {
            const Camera& camera = m_Pack.camera(i);
            const Place place{"camera", &camera.object().name()};
            CheckObject(camera.object(), kCameras, i, place);
            if (camera.projectionmatrix().values_size() != 16) {
                Unsound(place, Format("projection matrix has %d values, not 16", camera.projectionmatrix().values_size()),
                        {Removal::Object, kCameras, i});
            }
        }
        CheckEnvironment();
        if (m_AllFindings) {
            CheckObjectNames();
        }
        return std::move(m_Findings);
    }

private:
    void Add(Severity severity, const Place& place, const std::string& what)
    {
        m_Findings.push_back({{severity, place.Text(), what}, {}});
    }
    void Unsound(const Place& place, const std::string& what, Removal removal)
    {
        m_Findings.push_back({{Severity::Error, place.Text(), what}, removal});
    }
    void Reference(const Place& place, const std::string& what)
    {
        Add(m_Options.localReferences ? Severity::Error : Severity::Warning, place, what);
    }
    void CheckJson(const Place& place, const std::string& text)
    {
        if (!text.empty() && !nlohmann::json::accept(text)) {
            Add(Severity::Error, place, "metadata is not valid JSON");
        }
    }

    void CollectNames()
    {
        m_ImageNames.reserve(size_t(m_Pack.textureimage_size()));
        m_MaterialNames.reserve(size_t(m_Pack.material_size()));
        m_Objects.reserve(size_t(m_Pack.geomobject_size() + m_Pack.light_size() + m_Pack.camera_size()));
        for (const TextureImage& image : m_Pack.textureimage()) {
            m_ImageNames.insert(image.name());
        }
        for (const Material& material : m_Pack.material()) {
            m_MaterialNames.insert(material.name());
        }
        int number = 0;
        auto collect = [&](const ObjectProperties& object, bool geometry) {
            m_Objects.try_emplace(object.name(), ObjectName{number++, object.parentname(), geometry});
        };
        for (const GeomObject& object : m_Pack.geomobject()) {
            collect(object.object(), true);
        }
        for (const Light& light : m_Pack.light()) {
            collect(light.object(), false);
        }
        for (const Camera& camera : m_Pack.camera()) {
            collect(camera.object(), false);
        }
    }

    // Whether some geometry object has this name. Geometry objects come first in the pack's
    // order, so the first object of a name is one when any is.
    bool IsGeometryName(const std::string& name) const
    {
        auto found = m_Objects.find(name);
        return found != m_Objects.end() && found->second.geometry;
    }

    void CheckTextureImages()
    {
        NameSet seen;
        seen.reserve(size_t(m_Pack.textureimage_size()));
        for (const TextureImage& image : m_Pack.textureimage()) {
            const Place where{"texture image", &image.name()};
            if (!seen.insert(image.name()).second) {
                Add(Severity::Warning, where, "name used twice; the later image is used");
            }
            if (image.data().empty()) {
                Add(Severity::Warning, where, "no data");
            }
        }
    }

    void CheckMaterials()
    {
        NameSet seen;
        seen.reserve(size_t(m_Pack.material_size()));
        for (const Material& material : m_Pack.material()) {
            const Place where{"material", &material.name()};
            if (!seen.insert(material.name()).second) {
                Add(Severity::Warning, where, "name used twice; the later material replaces the earlier");
            }
            if (material.alpharef() < 0 || material.alpharef() > 255) {
                Add(Severity::Warning, where, Format("alphaRef %d is outside 0..255", material.alpharef()));
            }
            CheckJson(where, material.metadata());
            for (const TextureMap& map : material.texturemap()) {
                if (!IsKnownMapType(map.typename_())) {
                    Add(Severity::Warning, where, Format("unknown map type \"%s\"; the map is not loaded", map.typename_().c_str()));
                    continue;
                }
                for (const std::string& texture : map.texture()) {
                    if (m_ImageNames.count(texture) == 0) {
                        Reference(where, Format("%s map texture \"%s\" is not in the pack", map.typename_().c_str(), texture.c_str()));
                    }
                }
            }
        }
    }

    // Name, keys and metadata, shared by geometry objects, lights and cameras.
    void CheckObject(const ObjectProperties& object, int list, int index, const Place& where)
    {
        if (object.matrixframe_size() == 0) {
            Unsound(where, "no matrix frame", {Removal::Object, list, index});
        } else if (object.matrixframe_size() > kMaxListEntries) {
            Unsound(where, Format("%d matrix frames, more than %d", object.matrixframe_size(), kMaxListEntries),
                    {Removal::MatrixFrameTail, list, index, kMaxListEntries});
        }
        bool first = true;
        int32_t lastTime = 0;
        for (int k = 0; k < std::min(object.matrixframe_size(), kMaxListEntries); ++k) {
            const MatrixFrame& frame = object.matrixframe(k);
            const Place frameWhere = where.InFrame("matrix frame", k);
            if (frame.matrix().values_size() != 16) {
                Unsound(frameWhere, Format("matrix has %d values, not 16", frame.matrix().values_size()),
                        {Removal::MatrixFrame, list, index, k});
            } else if (!first && frame.time() <= lastTime) {
                // Key timelines divide by the smallest step between keys.
                Unsound(frameWhere, Format("time %d does not follow %d", frame.time(), lastTime),
                        {Removal::MatrixFrame, list, index, k});
            } else if (!first && int64_t(frame.time()) - lastTime > INT32_MAX) {
                // Key timelines take the steps between keys in 32-bit arithmetic.
                Unsound(frameWhere, Format("time %d is more than %d ms after %d", frame.time(), INT32_MAX, lastTime),
                        {Removal::MatrixFrame, list, index, k});
            } else {
                first = false;
                lastTime = frame.time();
            }
        }
        if (!m_AllFindings) {
            return;
        }
        CheckJson(where, object.metadata());
        const std::string& parent = object.parentname();
        if (!parent.empty() && m_Objects.count(parent) == 0) {
            Reference(where, Format("parent \"%s\" is not in the pack", parent.c_str()));
        }
    }

    void CheckGeomObject(int index)
    {
        const GeomObject& object = m_Pack.geomobject(index);
        const Place where{"object", &object.object().name()};
        CheckObject(object.object(), kGeometry, index, where);
        for (int f = 0; f < object.meshframe_size(); ++f) {
            const MeshFrame& frame = object.meshframe(f);
            const Place frameWhere = where.InFrame("mesh frame", f);
            for (int m = 0; m < frame.mesh_size(); ++m) {
                CheckMeshOf(frame.mesh(m), frameWhere.InMesh(m), {Removal::Mesh, kGeometry, index, f, m},
                            object.meshframe_size() > 1);
            }
            if (f > 0) {
                const std::string why = CompareFrames(object.meshframe(f - 1), frame, object.meshframe(0));
                if (!why.empty()) {
                    Unsound(frameWhere, why, {Removal::MeshFrame, kGeometry, index, f});
                }
            }
        }
    }

    // Mesh-frame animation blends frame after frame into the meshes of the first frame.
    static std::string CompareFrames(const MeshFrame& previous, const MeshFrame& frame, const MeshFrame& first)
    {
        if (frame.time() <= previous.time()) {
            return Format("time %d does not follow %d", frame.time(), previous.time());
        }
        if (frame.mesh_size() != first.mesh_size()) {
            return Format("%d meshes, the first frame has %d", frame.mesh_size(), first.mesh_size());
        }
        for (int m = 0; m < frame.mesh_size(); ++m) {
            if (frame.mesh(m).numvertices() != first.mesh(m).numvertices()) {
                return Format("mesh %d has %d vertices, in the first frame %d", m, frame.mesh(m).numvertices(),
                              first.mesh(m).numvertices());
            }
        }
        return {};
    }

    void CheckMeshOf(const Mesh& mesh, const Place& where, Removal removal, bool meshFrameAnimated)
    {
        const VertexLayout& layout = LayoutOf(uint32_t(mesh.vertexformat()));
        const std::string why = MeshFault(mesh, layout);
        if (!why.empty()) {
            Unsound(where, why, removal);
            return;
        }
        // Mesh-frame animation copies and blends the first 24 bytes of every vertex (position and
        // normal); a shorter record would take them from the next vertex and past the last one.
        const int stride = layout.stride;
        if (meshFrameAnimated && stride < kMeshFrameVertexBytes) {
            Unsound(where,
                    Format("format %d has %d bytes per vertex; mesh frames need %d", mesh.vertexformat(), stride,
                           kMeshFrameVertexBytes),
                    removal);
            return;
        }
        if (!m_AllFindings) {
            return;
        }
        if (mesh.numvertices() > kMaxMeshVertices) {
            Add(Severity::Warning, where,
                Format("%d vertices; 16-bit indices reach only the first %d", mesh.numvertices(), kMaxMeshVertices));
        }
        if (mesh.has_materialname() && m_MaterialNames.count(mesh.materialname()) == 0) {
            Reference(where, Format("material \"%s\" is not in the pack", mesh.materialname().c_str()));
        }
        for (const Bone& bone : mesh.bone()) {
            if (m_Objects.count(bone.name()) == 0) {
                Reference(where, Format("bone object \"%s\" is not in the pack", bone.name().c_str()));
            }
        }
    }

    // Packs use few formats, mostly one after another.
    const VertexLayout& LayoutOf(uint32_t format)
    {
        if (!m_HaveLayout || format != m_LayoutFormat) {
            m_Layout = DescribeVertexFormat(format);
            m_LayoutFormat = format;
            m_HaveLayout = true;
        }
        return m_Layout;
    }

    void CheckLight(int index)
    {
        const Light& light = m_Pack.light(index);
        const Place where{"light", &light.object().name()};
        CheckObject(light.object(), kLights, index, where);
        if (!m_AllFindings) {
            return;
        }
        for (const std::string& name : light.excludedobject()) {
            if (!IsGeometryName(name)) {
                Add(Severity::Warning, where, Format("excluded object \"%s\" is not in the pack", name.c_str()));
            }
        }
    }

    void CheckEnvironment()
    {
        const Environment& environment = m_Pack.environment();
        if (environment.ambientexcludedobject_size() > kMaxListEntries) {
            Unsound(Place{}, Format("%d excluded objects, more than %d", environment.ambientexcludedobject_size(), kMaxListEntries),
                    {Removal::ExclusionTail, -1});
        }
        if (!m_AllFindings) {
            return;
        }
        for (const std::string& name : environment.ambientexcludedobject()) {
            if (!IsGeometryName(name)) {
                Add(Severity::Warning, Place{}, Format("excluded object \"%s\" is not in the pack", name.c_str()));
            }
        }
    }

    // Whether following parent names from this object within the pack (where the loader looks
    // first) never reaches an object without a parent here. Each name is settled once, so deep
    // hierarchies cost linear time.
    bool Loops(std::string_view start)
    {
        ChainState result = kEnds;
        m_Path.clear();
        for (std::string_view name = start;;) {
            // A name that no object of the pack has ends the chain here.
            auto object = m_Objects.find(name);
            if (object == m_Objects.end()) {
                break;
            }
            ObjectName& entry = object->second;
            if (entry.chain != kUnknown) {
                result = entry.chain == kWalking ? kLoops : entry.chain;
                break;
            }
            if (entry.parent.empty()) {
                entry.chain = kEnds;
                break;
            }
            entry.chain = kWalking;
            m_Path.push_back(&entry);
            name = entry.parent;
        }
        for (ObjectName* walked : m_Path) {
            walked->chain = result;
        }
        return result == kLoops;
    }

    // Duplicates and parent loops over all objects of the pack, which share one name space.
    void CheckObjectNames()
    {
        int number = 0;
        auto check = [&](const ObjectProperties& object) {
            const Place where{"object", &object.name()};
            if (m_Objects.at(object.name()).first != number++) {
                Add(Severity::Warning, where, "name used twice; the later object is not registered");
            }
            if (Loops(object.name())) {
                Add(Severity::Error, where, "parent chain loops");
            }
        };
        for (const GeomObject& object : m_Pack.geomobject()) {
            check(object.object());
        }
        for (const Light& light : m_Pack.light()) {
            check(light.object());
        }
        for (const Camera& camera : m_Pack.camera()) {
            check(camera.object());
        }
    }

    enum ChainState { kUnknown, kWalking, kEnds, kLoops };

    // What the checks know of an object name, from the first object of that name in pack order
    // (geometry, lights, cameras), the one the loader registers.
    struct ObjectName {
        int first;  // the object's number in that order
        std::string_view parent;
        bool geometry;
        ChainState chain = kUnknown;  // where following parents from here leads
    };

    const Scene& m_Pack;
    const ValidateOptions& m_Options;
    const bool m_AllFindings;
    NameSet m_ImageNames, m_MaterialNames;
    std::unordered_map<std::string_view, ObjectName> m_Objects;
    std::vector<ObjectName*> m_Path;  // the chain Loops is walking
    std::vector<Finding> m_Findings;
    bool m_HaveLayout = false;
    uint32_t m_LayoutFormat = 0;
    VertexLayout m_Layout;
};

ObjectProperties* MutableObject(Scene* pack, int list, int index)
{
    switch (list) {
    case kGeometry: return pack->mutable_geomobject(index)->mutable_object();
    case kLights: return pack->mutable_light(index)->mutable_object();
    default: return pack->mutable_camera(index)->mutable_object();
    }
}

// Removes the elements at the given ascending indices in one sweep, keeping the order of the rest.
template <class T>
void RemoveAt(google::protobuf::RepeatedPtrField<T>* list, const std::vector<int>& indices)
{
    int kept = 0;
    size_t next = 0;
    for (int i = 0; i < list->size(); ++i) {
        if (next < indices.size() && indices[next] == i) {
            ++next;
            continue;
        }
        if (kept != i) {
            list->SwapElements(kept, i);
        }
        ++kept;
    }
    list->DeleteSubrange(kept, list->size() - kept);
}

template <class T>
void Truncate(google::protobuf::RepeatedPtrField<T>* list, int size)
{
    if (list->size() > size) {
        list->DeleteSubrange(size, list->size() - size);
    }
}

// Applies one pass's removals: inner lists before the lists that hold them, so every index still
// addresses what it addressed when it was found. Returns the number of items removed.
int ApplyRemovals(Scene* pack, const std::vector<Removal>& removals)
{
    std::set<std::pair<int, int>> objectsGoing;    // (list, object)
    std::set<std::pair<int, int>> meshFramesGoing;  // (object, frame)
    for (const Removal& r : removals) {
        if (r.kind == Removal::Object) {
            objectsGoing.emplace(r.list, r.object);
        } else if (r.kind == Removal::MeshFrame) {
            meshFramesGoing.emplace(r.object, r.frame);
        }
    }
    // Keyed by (stage, list, object, frame); the value lists the indices to remove there.
    std::map<std::tuple<int, int, int, int>, std::vector<int>> work;
    for (const Removal& r : removals) {
        const bool withObject = r.kind != Removal::Object && objectsGoing.count({r.list, r.object});
        const bool withFrame = r.kind == Removal::Mesh && meshFramesGoing.count({r.object, r.frame});
        if (withObject || withFrame) {
            continue;
        }
        switch (r.kind) {
        case Removal::None: break;
        case Removal::MatrixFrameTail:
        case Removal::ExclusionTail: work[{0, r.list, r.object, int(r.kind)}]; break;
        case Removal::Mesh: work[{1, r.list, r.object, r.frame}].push_back(r.mesh); break;
        case Removal::MeshFrame: work[{2, r.list, r.object, 0}].push_back(r.frame); break;
        case Removal::MatrixFrame: work[{3, r.list, r.object, 0}].push_back(r.frame); break;
        case Removal::Object: work[{4, r.list, 0, 0}].push_back(r.object); break;
        }
    }
    int removed = 0;
    for (auto& [key, indices] : work) {
        auto [stage, list, object, frame] = key;
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        removed += std::max<int>(1, int(indices.size()));
        switch (stage) {
        case 0:
            if (frame == Removal::ExclusionTail) {
                Truncate(pack->mutable_environment()->mutable_ambientexcludedobject(), kMaxListEntries);
            } else {
                Truncate(MutableObject(pack, list, object)->mutable_matrixframe(), kMaxListEntries);
            }
            break;
        case 1: RemoveAt(pack->mutable_geomobject(object)->mutable_meshframe(frame)->mutable_mesh(), indices); break;
        case 2: RemoveAt(pack->mutable_geomobject(object)->mutable_meshframe(), indices); break;
        case 3: RemoveAt(MutableObject(pack, list, object)->mutable_matrixframe(), indices); break;
        default:
            if (list == kGeometry) {
                RemoveAt(pack->mutable_geomobject(), indices);
            } else if (list == kLights) {
                RemoveAt(pack->mutable_light(), indices);
            } else {
                RemoveAt(pack->mutable_camera(), indices);
            }
            break;
        }
    }
    return removed;
}

}  // namespace

std::string CheckMesh(const Mesh& mesh)
{
    return MeshFault(mesh, DescribeVertexFormat(uint32_t(mesh.vertexformat())));
}

std::vector<Problem> ValidatePack(const Scene& pack, const ValidateOptions& options)
{
    std::vector<Problem> problems;
    for (Finding& finding : Inspector(pack, options, true).Run()) {
        problems.push_back(std::move(finding.problem));
    }
    return problems;
}

int DropUnsoundItems(Scene* pack, const std::string& fileName)
{
    int removed = 0;
    // Every pass removes at least one item, so this ends.
    for (;;) {
        std::vector<Removal> removals;
        for (const Finding& finding : Inspector(*pack, ValidateOptions{}, false).Run()) {
            if (finding.removal.kind == Removal::None) {
                continue;
            }
            LogPrintf(g_Log, "ERROR: scene file %s, %s: %s; %s\n", fileName.c_str(), finding.problem.where.c_str(),
                      finding.problem.what.c_str(), kRemovalText[finding.removal.kind]);
            removals.push_back(finding.removal);
        }
        if (removals.empty()) {
            return removed;
        }
        removed += ApplyRemovals(pack, removals);
    }
}

}  // namespace ScenePack
