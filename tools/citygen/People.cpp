// People models: each a dummy, the skinned figure under it, the keyed armature with the head's
// view-direction dummy, and materials "<model>_NN" whose small pictures dress the one UV layout.

#include "People.h"

#include "Images.h"
#include "Random.h"
#include "Shapes.h"

namespace CityGen {

namespace {

struct PersonModel {
    const char* name;
    int materials;
};

// The scripts' groups and how many materials each model has.
const PersonModel kPersonModels[] = {
    {"Unit_teen_m_summer_01_01", 3},  {"Unit_teen_m_summer_01_02", 3},  {"Unit_teen_m_summer_01_03", 3},
    {"Unit_teen_f_summer_01_01", 2},  {"Unit_teen_f_summer_01_02", 2},  {"Unit_teen_f_summer_01_03", 2},
    {"Unit_adult_m_summer_01_01", 3}, {"Unit_adult_m_summer_01_02", 3}, {"Unit_adult_f_summer_01_01", 3},
    {"Unit_adult_f_summer_02_01", 2}, {"Unit_adult_f_summer_02_02", 2}, {"Unit_young_m_summer_01_01", 3},
    {"Unit_young_m_summer_01_02", 3}, {"Unit_young_m_summer_02_01", 3}, {"Unit_young_m_summer_02_02", 3},
    {"Unit_young_m_summer_02_03", 3}, {"Unit_young_m_summer_03_01", 3}, {"Unit_young_m_summer_04_01", 2},
    {"Unit_young_m_summer_04_02", 2}, {"Unit_young_f_summer_01_01", 3}, {"Unit_young_f_summer_01_02", 3},
    {"Unit_young_f_summer_02_01", 6}, {"Unit_young_f_summer_02_02", 6}, {"Unit_young_f_summer_02_03", 6},
    {"Unit_young_f_summer_02_04", 6}, {"Unit_young_m_police_01_01", 1}, {"Unit_young_m_police_01_02", 1},
    {"Unit_young_m_police_01_03", 1}, {"Unit_child_m_summer_01_01", 3}, {"Unit_child_m_summer_01_02", 3},
    {"Unit_child_f_summer_01_01", 3}, {"Unit_child_f_summer_01_02", 3},
};

int MaterialCount(const std::string& model)
{
    for (const PersonModel& entry : kPersonModels)
        if (model == entry.name)
            return entry.materials;
    return 1;
}

uint64_t Seed(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a: the same on every machine
    for (const unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

using Colour = std::array<float, 3>;

// Colours of the 16 cells (4 x 4) of a person's picture, in the order of Skeletons.cpp's cells.
std::array<Colour, 16> Outfit(const std::string& material, const Build& build, bool police)
{
    static const Colour skins[] = {{0.96f, 0.8f, 0.66f}, {0.87f, 0.68f, 0.52f}, {0.7f, 0.5f, 0.36f},
                                   {0.45f, 0.3f, 0.2f}};
    static const Colour hairs[] = {{0.1f, 0.07f, 0.05f}, {0.35f, 0.2f, 0.1f}, {0.8f, 0.65f, 0.35f},
                                   {0.55f, 0.25f, 0.1f}, {0.6f, 0.6f, 0.6f}};
    static const Colour tops[] = {{0.85f, 0.2f, 0.2f}, {0.2f, 0.4f, 0.8f}, {0.95f, 0.95f, 0.9f}, {0.2f, 0.6f, 0.3f},
                                  {0.95f, 0.8f, 0.2f}, {0.6f, 0.3f, 0.7f}, {0.95f, 0.5f, 0.6f}, {0.3f, 0.8f, 0.8f}};
    static const Colour bottoms[] = {{0.2f, 0.25f, 0.45f}, {0.15f, 0.15f, 0.17f}, {0.8f, 0.72f, 0.55f},
                                     {0.45f, 0.35f, 0.25f}, {0.9f, 0.9f, 0.88f}};
    Random random(Seed(material));
    const Colour skin = skins[random.Below(4)];
    const Colour hair = build.age == Age::Adult && random.Unit() < 0.3f ? hairs[4] : hairs[random.Below(4)];
    Colour top = tops[random.Below(8)], bottom = bottoms[random.Below(5)];
    const Colour shoe = {0.12f, 0.1f, 0.1f};
    bool longSleeves = random.Unit() < 0.25f, bareLegs = random.Unit() < 0.5f;
    if (police) {
        top = {0.15f, 0.2f, 0.4f}, bottom = {0.1f, 0.12f, 0.25f};
        longSleeves = true, bareLegs = false;
    }
    std::array<Colour, 16> cells;
    cells.fill(skin);
    cells[0] = hair;
    cells[3] = cells[4] = top;  // chest, belly
    cells[5] = bottom;          // hips
    cells[6] = top;             // upper arms
    cells[7] = longSleeves ? top : skin;
    cells[9] = bottom;  // trousers, shorts or a skirt over the thighs
    cells[10] = bareLegs ? skin : bottom;
    cells[11] = shoe;
    return cells;
}

std::string OutfitPicture(const std::array<Colour, 16>& cells)
{
    return EncodeDds(Paint(16,
                           [&](float u, float v) {
                               const Colour& c = cells[size_t(int(v * 4) * 4 + int(u * 4))];
                               return Argb(c[0], c[1], c[2]);
                           }),
                     Dxt::Dxt1);
}

PackWriter::MaterialDesc OutfitMaterial(const std::string& name)
{
    PackWriter::MaterialDesc material{.name = name};
    material.maps.push_back(PackWriter::MapDesc{.type = "Diffuse", .textures = {name + ".dds"}});
    return material;
}

}  // namespace

const std::vector<std::string>& PersonModels()
{
    static const std::vector<std::string> models = [] {
        std::vector<std::string> names;
        for (const PersonModel& entry : kPersonModels)
            names.emplace_back(entry.name);
        return names;
    }();
    return models;
}

namespace {

// The skin material whose technique the people's material tuning registers.
void AddSkinMaterial(PackWriter::PackBuilder& pack)
{
    for (const auto& material : pack.Pack().material())
        if (material.name() == "DiffuseSkin")
            return;
    pack.AddMaterial({.name = "DiffuseSkin", .diffuse = {0.9f, 0.7f, 0.55f, 1}, .ambient = {0.9f, 0.7f, 0.55f, 1}});
}

// The dummy, the skinned mesh with the first material, the armature with its keyed bones and the
// head's view-direction dummy.
void AddFigure(PackWriter::PackBuilder& pack, const std::string& name, const Build& build, const BoneKeys& keys,
               const Matrix4& at, const std::string& parent)
{
    AddSkinMaterial(pack);
    const std::string dummy = name + "_dummy", armature = name + "_armature";
    pack.AddGeomObject(Dummy(dummy, parent, at));
    AddGeom(pack, name, PackWriter::Identity(), {PersonMesh(name, Numbered(name, 1), build)}, dummy);
    AddDummy(pack, armature, {0, 0, 0}, dummy);
    for (int bone = 0; bone < kBoneCount; ++bone) {
        const int up = BoneParent(bone);
        GeomObjectDesc object =
            Dummy(armature + "#" + BoneName(bone), up < 0 ? armature : armature + "#" + BoneName(up), PackWriter::Identity());
        object.object.keys = keys[size_t(bone)];
        object.object.animTimeEnd = keys[size_t(bone)].back().time;
        pack.AddGeomObject(object);
    }
    // Local x forward: where the head's turns aim.
    const float eyes = ProportionsOf(build).head * 0.55f;
    AddDummy(pack, armature + "#Unit_Head_viewdirection_dummy", {0.5f, 0, eyes}, armature + "#Unit_Head");
}

bool IsPolice(const std::string& model) { return model.find("_police_") != std::string::npos; }

}  // namespace

void AddPersonModel(City& city, const std::string& model, const V3& at)
{
    auto& pack = city.units;
    const Build build = BuildOf(model);
    // The first material is on the mesh and comes through the palette; the others only sit in the
    // pack for the crowd to pick.
    for (int n = 1; n <= MaterialCount(model); ++n) {
        const std::string name = Numbered(model, n);
        const std::string picture = OutfitPicture(Outfit(name, build, IsPolice(model)));
        if (n == 1) {
            city.materials[name] = OutfitMaterial(name);
            city.textures[name + ".dds"] = picture;
        } else {
            pack.AddMaterial(OutfitMaterial(name));
            pack.AddTextureImage(name + ".dds", picture);
        }
    }
    AddFigure(pack, model, build, PersonKeys(build), Translate(at), "");
}

void AddPerson(City& city, PackWriter::PackBuilder& pack, const std::string& name, const std::string& lookalike,
               const BoneKeys& keys, const Matrix4& at, const std::string& parent)
{
    const Build build = BuildOf(lookalike);
    const std::string material = Numbered(name, 1);
    city.materials[material] = OutfitMaterial(material);
    // Skinned on the graphics card: the skin effect takes the bone palette.
    city.materials[material].metadata = R"({"effectTemplate": "DiffuseSkin"})";
    city.textures[material + ".dds"] = OutfitPicture(Outfit(material, build, IsPolice(lookalike)));
    AddFigure(pack, name, build, keys, at, parent);
}

}  // namespace CityGen
