// What the generator refuses to write: content the scene's readers would trip on. Skinned meshes
// whose bones are missing or whose vertices point past the bone list (the palette there holds no
// defined value), train units without a back dummy (the coupling length needs it), cars with a
// wheelbase or wheel diameter of 0 (the motion divides by both), and objects named like a Lua
// global (the script face stores each object it hands out under its name as a global), and
// materials a vehicle shares with a city object (a change to one would show on the other).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "City.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace CityGen {

namespace {

using ScenePack::Scene;

// The seven packs in the order City declares them, so that every check below walks them all.
const std::vector<const Scene*> Packs(const City& city)
{
    return {&city.main.Pack(),     &city.cameras.Pack(),  &city.vehicles.Pack(), &city.vehiclesAdd.Pack(),
            &city.imposters.Pack(), &city.skybox.Pack(), &city.units.Pack()};
}

// Names of the pack's geometry, light and camera objects; a name used twice counts once. Bones are
// looked up here, so a bone may be an object of any of the three kinds, but only in the mesh's own
// pack.
std::set<std::string> ObjectNames(const Scene& pack)
{
    std::set<std::string> names;
    for (const auto& o : pack.geomobject())
        names.insert(o.object().name());
    for (const auto& o : pack.light())
        names.insert(o.object().name());
    for (const auto& o : pack.camera())
        names.insert(o.object().name());
    return names;
}

void CheckSkinnedMesh(const std::string& owner, const ScenePack::Mesh& mesh, const std::set<std::string>& names,
                      std::vector<std::string>& faults)
{
    // A mesh counts as skinned when its vertex layout ends in bone numbers or it lists bones; a
    // mesh with neither is passed over.
    const ScenePack::VertexLayout layout = ScenePack::DescribeVertexFormat(uint32_t(mesh.vertexformat()));
    if (!layout.lastBetaIsIndices && mesh.bone_size() == 0)
        return;
    const std::string what = "skinned mesh of " + owner;
    // Bones are listed but no vertex slot holds their numbers: one fault, and nothing further to
    // compare.
    if (!layout.lastBetaIsIndices) {
        faults.push_back(what + " names bones but its vertices carry no bone numbers");
        return;
    }
    std::set<int> numbers;
    for (const auto& bone : mesh.bone()) {
        if (!names.count(bone.name()))
            faults.push_back(what + ": no bone object \"" + bone.name() + "\"");
        // Short-circuit order matters: an out-of-range number is never inserted, so `numbers`
        // keeps only in-range numbers, and a failed insert marks a repeat (two bones numbered 2
        // give one fault for the second).
        if (bone.index() < 0 || bone.index() > ScenePack::kMaxBoneIndex || !numbers.insert(bone.index()).second)
            faults.push_back(what + ": bad or repeated bone number " + std::to_string(bone.index()));
    }
    const size_t stride = size_t(layout.stride);
    // Byte offset of the four bone-number bytes: the last blend value's 4-byte slot carries them.
    // Example: 3 position floats and 4 blend values give 4 * (3 + 4 - 1) = 24.
    const size_t indexOffset = size_t(4 * (layout.positionFloats + layout.blendValues - 1));
    const std::string& bytes = mesh.vertices();
    // Stops at the last whole vertex; trailing bytes shorter than a stride are skipped.
    for (size_t v = 0; v + stride <= bytes.size(); v += stride) {
        uint8_t index[4];
        std::memcpy(index, bytes.data() + v + indexOffset, 4);
        // 255 marks an empty slot; an empty first slot means the vertex has no bone. Only the
        // first bad vertex of a mesh is reported.
        if (index[0] == 255) {
            faults.push_back(what + ": a vertex without bone");
            return;
        }
        // Each filled slot must be one of the listed bone numbers.
        for (const uint8_t i : index)
            if (i != 255 && !numbers.count(i)) {
                faults.push_back(what + ": a vertex uses bone number " + std::to_string(i) + " beyond the bone list");
                return;
            }
    }
}

void CheckTrainUnits(const std::set<std::string>& names, std::vector<std::string>& faults)
{
    // Names ending in "_back" do not match, so back dummies are only looked up, never checked
    // themselves.
    static const std::regex unit = MakeRegex("Dummy_(Loco|Tender|Passcarriage)_[0-9]+_[0-9]+(_front)?");
    for (const std::string& name : names) {
        if (!RegexMatch(name, unit))
            continue;
        // Dropping "_front" makes "Dummy_Loco_1_2" and "Dummy_Loco_1_2_front" both ask for
        // "Dummy_Loco_1_2_back".
        const std::string base = name.size() > 6 && name.compare(name.size() - 6, 6, "_front") == 0
                                     ? name.substr(0, name.size() - 6)
                                     : name;
        if (!names.count(base + "_back"))
            faults.push_back("train unit " + name + " has no \"" + base + "_back\"");
    }
}

PackWriter::Matrix4 FirstKey(const ScenePack::ObjectProperties& object)
{
    // Missing keys or short matrices leave identity entries, so an object without keys reads as
    // sitting at the origin.
    PackWriter::Matrix4 m = PackWriter::Identity();
    if (object.matrixframe_size() > 0)
        for (int i = 0; i < 16 && i < object.matrixframe(0).matrix().values_size(); ++i)
            m[size_t(i)] = object.matrixframe(0).matrix().values(i);
    return m;
}

// The span of the first float of each vertex; 0 for an invalid layout, no whole vertex or a flat
// mesh.
float XExtent(const ScenePack::Mesh& mesh)
{
    const ScenePack::VertexLayout layout = ScenePack::DescribeVertexFormat(uint32_t(mesh.vertexformat()));
    if (!layout.valid || layout.stride <= 0)
        return 0;
    float low = INFINITY, high = -INFINITY;
    const std::string& bytes = mesh.vertices();
    for (size_t v = 0; v + size_t(layout.stride) <= bytes.size(); v += size_t(layout.stride)) {
        float x;
        std::memcpy(&x, bytes.data() + v, 4);
        low = std::min(low, x), high = std::max(high, x);
    }
    return high > low ? high - low : 0;
}

void CheckCars(const Scene& pack, std::vector<std::string>& faults)
{
    // Group 1 is the car's name, e.g. "Sedan_3_FA" gives "Sedan_3", whose rear axle must be
    // "Sedan_3_RA" in the same pack.
    static const std::regex root = MakeRegex("((Pickup|Sedan|Police|Bus)_[0-9]+(_[0-9]+)?)_FA");
    static const std::regex wheel = MakeRegex("(Pickup|Sedan|Police|Bus)_[0-9]+(_[0-9]+)?_wheel_(FL|FR|RL|RR)");
    std::map<std::string, const ScenePack::ObjectProperties*> objects;
    for (const auto& o : pack.geomobject())
        objects[o.object().name()] = &o.object();
    for (const auto& [name, object] : objects) {
        std::smatch m;
        if (!RegexMatch(name, m, root))
            continue;
        const auto rear = objects.find(m[1].str() + "_RA");
        if (rear == objects.end()) {
            faults.push_back("car " + m[1].str() + " has no rear axle");
            continue;
        }
        // The rear axle hangs from the front one: its place is the wheelbase.
        const PackWriter::Matrix4 r = FirstKey(*rear->second);
        // Elements 12 to 14 hold the rear axle's offset from the front one; under 0.01 counts as
        // no wheelbase.
        if (std::hypot(r[12], r[13], r[14]) < 0.01f)
            faults.push_back("car " + m[1].str() + " has a wheelbase of 0");
    }
    // A wheel with no mesh frame or no mesh in its first frame is reported as having a diameter of
    // 0 too.
    for (const auto& o : pack.geomobject())
        if (RegexMatch(o.object().name(), wheel) &&
            (o.meshframe_size() == 0 || o.meshframe(0).mesh_size() == 0 || XExtent(o.meshframe(0).mesh(0)) < 0.01f))
            faults.push_back("wheel " + o.object().name() + " has a diameter of 0");
}

// The globals of the Lua the scripts run on, and the script faces' class tables.
bool IsLuaGlobal(const std::string& name)
{
    static const std::set<std::string> globals = {
        "_G", "_VERSION", "assert", "bit", "collectgarbage", "coroutine", "debug", "dofile", "error", "ffi", "gcinfo",
        "getfenv", "getmetatable", "io", "ipairs", "jit", "load", "loadfile", "loadstring", "math", "module",
        "newproxy", "next", "os", "package", "pairs", "pcall", "print", "rawequal", "rawget", "rawlen", "rawset",
        "require", "select", "setfenv", "setmetatable", "string", "table", "tonumber", "tostring", "type", "unpack",
        "xpcall"};
    // rfind at position 0 is a prefix test: "lua_x" matches, "my_lua_x" does not.
    return globals.count(name) > 0 || name.rfind("lua_", 0) == 0;
}

}  // namespace

// Per-pack checks (skins, cars) come first, then checks over the names of all packs, then shared
// materials; the faults keep that order.
std::vector<std::string> ContentFaults(const City& city)
{
    std::vector<std::string> faults;
    std::set<std::string> everything;
    for (const Scene* pack : Packs(city)) {
        // Built per pack, so a skinned mesh's bones must sit in its own pack.
        const std::set<std::string> names = ObjectNames(*pack);
        everything.insert(names.begin(), names.end());
        for (const auto& object : pack->geomobject())
            for (const auto& frame : object.meshframe())
                for (const auto& mesh : frame.mesh())
                    CheckSkinnedMesh(object.object().name(), mesh, names, faults);
        CheckCars(*pack, faults);
    }
    // Train dummies may be spread over packs, so the back dummy is sought in the union.
    CheckTrainUnits(everything, faults);
    for (const std::string& name : everything)
        if (IsLuaGlobal(name))
            faults.push_back("object " + name + " is named like a Lua global");
    for (const std::string& material : SharedVehicleMaterials(city))
        faults.push_back("material " + material + " is used by a vehicle and by a city object");
    return faults;
}

}  // namespace CityGen
