// The effect state vocabulary: every name against the device number it stands for, the number
// forms, and the texts of the misses.

#include "platform/d3dx9/EffectVocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Numbers = std::map<std::string, uint32_t>;

// Compares the whole table as a map, so any extra, missing or renumbered name fails, and the order
// the expected entries are written in does not matter.
void ExpectTable(StateGroup group, const Numbers& expected)
{
    EXPECT_EQ(StateNames(group).Entries(), expected);
}

// Names are stored upper case; Transform holds VIEW, PROJECTION and the eight texture transforms
// only.
TEST(EffectVocabulary, StateTablesHoldExactlyTheirNamesAndNumbers)
{
    ExpectTable(StateGroup::TextureStage,
                {{"COLOROP", 1}, {"COLORARG1", 2}, {"COLORARG2", 3}, {"ALPHAOP", 4}, {"ALPHAARG1", 5},
                 {"ALPHAARG2", 6}, {"BUMPENVMAT00", 7}, {"BUMPENVMAT01", 8}, {"BUMPENVMAT10", 9},
                 {"BUMPENVMAT11", 10}, {"TEXCOORDINDEX", 11}, {"BUMPENVLSCALE", 22}, {"BUMPENVLOFFSET", 23},
                 {"TEXTURETRANSFORMFLAGS", 24}, {"COLORARG0", 26}, {"ALPHAARG0", 27}, {"RESULTARG", 28}});
    ExpectTable(StateGroup::Sampler, {{"ADDRESSU", 1}, {"ADDRESSV", 2}, {"ADDRESSW", 3}, {"BORDERCOLOR", 4},
                                      {"MAGFILTER", 5}, {"MINFILTER", 6}, {"MIPFILTER", 7}, {"MIPMAPLODBIAS", 8},
                                      {"MAXMIPLEVEL", 9}, {"MAXANISOTROPY", 10}});
    ExpectTable(StateGroup::Transform, {{"VIEW", 2}, {"PROJECTION", 3}, {"TEXTURE0", 16}, {"TEXTURE1", 17},
                                        {"TEXTURE2", 18}, {"TEXTURE3", 19}, {"TEXTURE4", 20}, {"TEXTURE5", 21},
                                        {"TEXTURE6", 22}, {"TEXTURE7", 23}});
    // Render state numbers are not contiguous; DEPTHBIAS, written among the fog states, has the
    // largest, 195.
    ExpectTable(StateGroup::Render,
                {{"ZENABLE", 7}, {"FILLMODE", 8}, {"SHADEMODE", 9}, {"ZWRITEENABLE", 14}, {"ALPHATESTENABLE", 15},
                 {"LASTPIXEL", 16}, {"SRCBLEND", 19}, {"DESTBLEND", 20}, {"CULLMODE", 22}, {"ZFUNC", 23},
                 {"ALPHAREF", 24}, {"ALPHAFUNC", 25}, {"DITHERENABLE", 26}, {"ALPHABLENDENABLE", 27},
                 {"FOGENABLE", 28}, {"SPECULARENABLE", 29}, {"FOGCOLOR", 34}, {"FOGTABLEMODE", 35},
                 {"FOGSTART", 36}, {"FOGEND", 37}, {"FOGDENSITY", 38}, {"DEPTHBIAS", 195}, {"RANGEFOGENABLE", 48},
                 {"STENCILENABLE", 52}, {"STENCILFAIL", 53}, {"STENCILZFAIL", 54}, {"STENCILPASS", 55},
                 {"STENCILFUNC", 56}, {"STENCILREF", 57}, {"STENCILMASK", 58}, {"STENCILWRITEMASK", 59},
                 {"TEXTUREFACTOR", 60}, {"WRAP0", 128}, {"WRAP1", 129}, {"WRAP2", 130}, {"WRAP3", 131},
                 {"WRAP4", 132}, {"WRAP5", 133}, {"WRAP6", 134}, {"WRAP7", 135}, {"CLIPPING", 136},
                 {"LIGHTING", 137}, {"AMBIENT", 139}, {"FOGVERTEXMODE", 140}, {"COLORVERTEX", 141},
                 {"LOCALVIEWER", 142}, {"NORMALIZENORMALS", 143}, {"DIFFUSEMATERIALSOURCE", 145},
                 {"SPECULARMATERIALSOURCE", 146}, {"AMBIENTMATERIALSOURCE", 147}, {"EMISSIVEMATERIALSOURCE", 148},
                 {"VERTEXBLEND", 151}, {"CLIPPLANEENABLE", 152}, {"POINTSIZE", 154}, {"POINTSIZEMIN", 155},
                 {"POINTSPRITEENABLE", 156}, {"POINTSCALEENABLE", 157}, {"POINTSCALEA", 158}, {"POINTSCALEB", 159},
                 {"POINTSCALEC", 160}, {"MULTISAMPLEANTIALIAS", 161}, {"MULTISAMPLEMASK", 162},
                 {"PATCHEDGESTYLE", 163}, {"DEBUGMONITORTOKEN", 165}, {"POINTSIZEMAX", 166},
                 {"INDEXEDVERTEXBLENDENABLE", 167}, {"COLORWRITEENABLE", 168}, {"TWEENFACTOR", 170},
                 {"BLENDOP", 171}});
}

// Every value name of every value table, through a state that takes it.
TEST(EffectVocabulary, ValueNamesGiveTheirNumbers)
{
    // group picks the lookup function, state is the state's number, and names is that state's
    // value table.
    struct Table {
        const char* group;  // "tss", "samp" or "rs"
        uint32_t state;
        Numbers names;
    };
    // Value tables belong to a state, not a group: DISABLE is 1 for tss state 1, 0 for tss state
    // 24, and 1 again for rs 165, where ENABLE is 0.
    const Table tables[] = {
        {"tss", 1, {{"DISABLE", 1}, {"SELECTARG1", 2}, {"SELECTARG2", 3}, {"MODULATE", 4}, {"MODULATE2X", 5},
                    {"MODULATE4X", 6}, {"ADD", 7}, {"ADDSIGNED", 8}, {"ADDSIGNED2X", 9}, {"SUBTRACT", 10},
                    {"ADDSMOOTH", 11}, {"BLENDDIFFUSEALPHA", 12}, {"BLENDTEXTUREALPHA", 13},
                    {"BLENDFACTORALPHA", 14}, {"BLENDTEXTUREALPHAPM", 15}, {"BLENDCURRENTALPHA", 16},
                    {"PREMODULATE", 17}, {"MODULATEALPHAADDCOLOR", 18}, {"MODULATECOLORADDALPHA", 19},
                    {"MODULATEINVALPHAADDCOLOR", 20}, {"MODULATEINVCOLORADDALPHA", 21}, {"BUMPENVMAP", 22},
                    {"BUMPENVMAPLUMINANCE", 23}, {"DOTPRODUCT3", 24}, {"MULTIPLYADD", 25}, {"LERP", 26}}},
        {"tss", 2, {{"DIFFUSE", 0}, {"CURRENT", 1}, {"TEXTURE", 2}, {"TFACTOR", 3}, {"SPECULAR", 4}, {"TEMP", 5},
                    {"SELECTMASK", 15}}},
        {"tss", 11, {{"CAMERASPACENORMAL", 0x10000}, {"CAMERASPACEPOSITION", 0x20000},
                     {"CAMERASPACEREFLECTIONVECTOR", 0x30000}}},
        {"tss", 24, {{"DISABLE", 0}, {"COUNT1", 1}, {"COUNT2", 2}, {"COUNT3", 3}, {"COUNT4", 4}, {"PROJECTED", 256},
                     {"COUNT1|PROJECTED", 257}, {"COUNT2|PROJECTED", 258}, {"COUNT3|PROJECTED", 259},
                     {"COUNT4|PROJECTED", 260}}},
        {"samp", 1, {{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}}},
        {"samp", 5, {{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}}},
        {"rs", 7, {{"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}}},
        {"rs", 8, {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}}},
        {"rs", 9, {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}}},
        {"rs", 19, {{"ZERO", 1}, {"ONE", 2}, {"SRCCOLOR", 3}, {"INVSRCCOLOR", 4}, {"SRCALPHA", 5},
                    {"INVSRCALPHA", 6}, {"DESTALPHA", 7}, {"INVDESTALPHA", 8}, {"DESTCOLOR", 9},
                    {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11}, {"BOTHSRCALPHA", 12}, {"BOTHINVSRCALPHA", 13}}},
        {"rs", 22, {{"NONE", 1}, {"CW", 2}, {"CCW", 3}}},
        {"rs", 23, {{"NEVER", 1}, {"LESS", 2}, {"EQUAL", 3}, {"LESSEQUAL", 4}, {"GREATER", 5}, {"NOTEQUAL", 6},
                    {"GREATEREQUAL", 7}, {"ALWAYS", 8}}},
        {"rs", 35, {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}}},
        {"rs", 53, {{"KEEP", 1}, {"ZERO", 2}, {"REPLACE", 3}, {"INCRSAT", 4}, {"DECRSAT", 5}, {"INVERT", 6},
                    {"INCR", 7}, {"DECR", 8}}},
        {"rs", 145, {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}}},
        {"rs", 151, {{"DISABLE", 0}, {"1WEIGHTS", 1}, {"2WEIGHTS", 2}, {"3WEIGHTS", 3}, {"TWEENING", 255},
                     {"0WEIGHTS", 256}}},
        {"rs", 163, {{"DISCRETE", 0}, {"CONTINUOUS", 1}}},
        {"rs", 165, {{"ENABLE", 0}, {"DISABLE", 1}}},
        {"rs", 171, {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}}},
    };
    // Every name of every table is tried, so a value name the vocabulary lacks fails here.
    for (const Table& table : tables) {
        for (const auto& [name, number] : table.names) {
            SCOPED_TRACE(std::string(table.group) + " " + std::to_string(table.state) + " " + name);
            std::string expected;
            const std::string group = table.group;
            // A hit returns the number and leaves expected empty.
            const uint32_t value = group == "tss"    ? LookupTextureStageStateValue(table.state, name.c_str(), expected)
                                   : group == "samp" ? LookupSamplerStateValue(table.state, name.c_str(), expected)
                                                     : LookupRenderStateValue(table.state, name.c_str(), expected);
            EXPECT_EQ(value, number);
            EXPECT_EQ(expected, "");
        }
    }
}

// One value looked up through a state given by name; expected holds the miss text, "" for a hit.
struct ValueCase {
    const char* group;
    const char* state;
    const char* value;
    uint32_t number;
    const char* expected;  // "" for a hit
};

TEST(EffectVocabulary, ValueFormsAndTheirMisses)
{
    // The miss text of ColorOp: its names in byte order, joined by comma and space.
    const char* const kOps =
        "ADD, ADDSIGNED, ADDSIGNED2X, ADDSMOOTH, BLENDCURRENTALPHA, BLENDDIFFUSEALPHA, BLENDFACTORALPHA, "
        "BLENDTEXTUREALPHA, BLENDTEXTUREALPHAPM, BUMPENVMAP, BUMPENVMAPLUMINANCE, DISABLE, DOTPRODUCT3, LERP, "
        "MODULATE, MODULATE2X, MODULATE4X, MODULATEALPHAADDCOLOR, MODULATECOLORADDALPHA, MODULATEINVALPHAADDCOLOR, "
        "MODULATEINVCOLORADDALPHA, MULTIPLYADD, PREMODULATE, SELECTARG1, SELECTARG2, SUBTRACT";
    // The flag names and combinations, likewise in byte order.
    const char* const kFlags = "COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, COUNT3|PROJECTED, COUNT4, "
                               "COUNT4|PROJECTED, DISABLE, PROJECTED";
    // Names match in any case, but a leading space, a number for ColorOp, an underscore, a
    // reversed or spaced flag pair all miss. TexCoordIndex also takes decimal or 0x hex. Float
    // states yield the float's bits. Hex wider than 32 bits gives all ones, "010" reads as octal
    // 8, and text after digits is ignored. Booleans take only TRUE or FALSE. CullMode's NONE is 1
    // while MagFilter's is 0, and an absent value misses.
    const ValueCase cases[] = {
        {"tss", "ColorOp", "selectarg1", 2, ""},
        {"tss", "ColorOp", "SelectArg1", 2, ""},
        {"tss", "COLOROP", "SELECTARG1", 2, ""},
        {"tss", "ColorOp", " SelectArg1", 0, kOps},
        {"tss", "ColorOp", "4", 0, kOps},
        {"tss", "ColorOp", "ModulateAlpha_AddColor", 0, kOps},
        {"tss", "ColorOp", "ModulateAlphaAddColor", 18, ""},
        {"tss", "TexCoordIndex", "1", 1, ""},
        {"tss", "TexCoordIndex", "0x2", 2, ""},
        {"tss", "TexCoordIndex", "CameraSpacePosition", 0x20000, ""},
        {"tss", "TexCoordIndex", "Reflect", 0,
         "Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR"},
        {"tss", "TextureTransformFlags", "Count3|Projected", 259, ""},
        {"tss", "TextureTransformFlags", "Projected|Count3", 0, kFlags},
        {"tss", "TextureTransformFlags", "Count3 | Projected", 0, kFlags},
        {"tss", "BumpEnvMat00", "0.3", 0x3E99999A, ""},
        {"rs", "DepthBias", "-0.0001", 0xB8D1B717, ""},
        {"rs", "FogStart", "abc", 0, "float number"},
        {"rs", "TextureFactor", "0xFF808080", 0xFF808080, ""},
        {"samp", "BorderColor", "0xfffffffff", 0xFFFFFFFF, ""},
        {"samp", "MaxAnisotropy", "many", 0, "dec or hex number"},
        {"rs", "AlphaRef", "100", 100, ""},
        {"rs", "AlphaRef", "010", 8, ""},
        {"rs", "AlphaRef", "100abc", 100, ""},
        {"rs", "AlphaBlendEnable", "true", 1, ""},
        {"rs", "AlphaBlendEnable", "TRUE", 1, ""},
        {"rs", "AlphaBlendEnable", "False", 0, ""},
        {"rs", "AlphaBlendEnable", "1", 0, "TRUE or FALSE"},
        {"rs", "ZEnable", "UseW", 2, ""},
        {"rs", "CullMode", "None", 1, ""},
        {"samp", "MagFilter", "None", 0, ""},
        {"rs", "CullMode", "Back", 0, "CCW, CW, NONE"},
        {"rs", "CullMode", nullptr, 0, "CCW, CW, NONE"},
    };
    for (const ValueCase& c : cases) {
        // An absent value shows as "(absent)" in the trace.
        SCOPED_TRACE(std::string(c.group) + " " + c.state + " = " + (c.value ? c.value : "(absent)"));
        std::string expected;
        const std::string group = c.group;
        uint32_t state = 0, value = 0;
        if (group == "tss") {
            state = LookupTextureStageState(c.state, expected);
            // The test ends at the first state name that misses, before its value lookup.
            ASSERT_EQ(expected, "");
            value = LookupTextureStageStateValue(state, c.value, expected);
        } else if (group == "samp") {
            state = LookupSamplerState(c.state, expected);
            ASSERT_EQ(expected, "");
            value = LookupSamplerStateValue(state, c.value, expected);
        } else {
            state = LookupRenderState(c.state, expected);
            ASSERT_EQ(expected, "");
            value = LookupRenderStateValue(state, c.value, expected);
        }
        EXPECT_EQ(value, c.number);
        EXPECT_EQ(expected, c.expected);
    }
}

TEST(EffectVocabulary, StateNameMissesListTheTable)
{
    std::string expected;
    // A missed state name returns 0 and lists every name of the table in byte order.
    EXPECT_EQ(LookupTextureStageState("Constant", expected), 0u);
    EXPECT_EQ(expected, "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, "
                        "BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, "
                        "RESULTARG, TEXCOORDINDEX, TEXTURETRANSFORMFLAGS");
    // A number, names outside the table and WRAP8 past WRAP7 all miss.
    for (const char* name : {"7", "SrgbWriteEnable", "ScissorTestEnable", "WRAP8"}) {
        expected.clear();
        EXPECT_EQ(LookupRenderState(name, expected), 0u) << name;
        // The list starts with the two lowest names in byte order, which shows the render-state
        // table came back.
        EXPECT_NE(expected.find("ALPHABLENDENABLE, ALPHAFUNC"), std::string::npos) << name;
    }
    expected.clear();
    // WORLD is not in the transform table, so World misses.
    EXPECT_EQ(LookupTransform("World", expected), 0u);
    EXPECT_EQ(expected, "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, "
                        "TEXTURE7, VIEW");
}

TEST(EffectVocabulary, DeclarationWordsAndSizes)
{
    const struct {
        const char* name;
        uint32_t type;
        uint32_t size;
    } types[] = {{"Float1", 0, 4}, {"FLOAT2", 1, 8}, {"float3", 2, 12}, {"Float4", 3, 16},
                 {"Color", 4, 4},  {"UByte4", 5, 4}, {"Short2", 6, 4},  {"Short4", 7, 8}};
    for (const auto& t : types) {
        std::string expected;
        EXPECT_EQ(LookupDeclarationType(t.name, expected), t.type) << t.name;
        EXPECT_EQ(expected, "");
        // DeclarationTypeSize takes the type's number, not its name.
        EXPECT_EQ(DeclarationTypeSize(t.type), t.size) << t.name;
    }
    const std::pair<const char*, uint32_t> usages[] = {{"Position", 0}, {"BlendWeight", 1}, {"BlendIndices", 2},
                                                       {"Normal", 3},   {"Texcoord", 5},    {"Tangent", 6},
                                                       {"Binormal", 7}, {"COLOR", 10}};
    // Usage names match in any case.
    for (const auto& [name, usage] : usages) {
        std::string expected;
        EXPECT_EQ(LookupDeclarationUsage(name, expected), usage) << name;
        EXPECT_EQ(expected, "");
    }
    std::string expected;
    // Misses list the upper-case names in byte order.
    LookupDeclarationType("Float5", expected);
    EXPECT_EQ(expected, "COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4");
    expected.clear();
    LookupDeclarationUsage("Psize", expected);
    EXPECT_EQ(expected, "BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD");
}

}  // namespace
