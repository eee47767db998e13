/*
 * Translates the words an effect writes for device states and their values into Direct3D numbers,
 * and does the same for vertex declaration types and usages. A NameTable looks a word up after
 * upper-casing it; on a miss it appends the accepted names to expected, because 0 can itself be a
 * real result. A StateTable pairs the names of one state group with the form each state's value is
 * written in: a word from a further table, a float kept as bits, an integer, an integer or
 * generation name, or a boolean. LookupValue reads a value by that form. Every table is a
 * function-local static, built on its first use.
 */
#include "platform/d3dx9/EffectVocabulary.h"

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3dx9/D3DX9Mesh.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Names are stored exactly as written and Find upper-cases its text, so an entry can match only if
// its name is all upper case, as every table here is; "srcalpha" finds "SRCALPHA".
NameTable::NameTable(std::initializer_list<std::pair<const char*, uint32_t>> entries)
{
    for (const auto& [name, value] : entries)
        m_Entries.emplace(name, value);
}

// All names joined with ", " in the container's own order; this is the text of a failed lookup.
std::string NameTable::JoinedNames() const
{
    std::string joined;
    for (const auto& entry : m_Entries) {
        if (!joined.empty())
            joined += ", ";
        joined += entry.first;
    }
    return joined;
}

// Only ASCII a to z are upper-cased. On a miss, or a null text, the result is 0 and the names are
// appended rather than assigned, so a caller must start with an empty expected to tell a miss from
// a value of 0.
uint32_t NameTable::Find(const char* text, std::string& expected) const
{
    if (text) {
        std::string upper(text);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        const auto found = m_Entries.find(upper);
        if (found != m_Entries.end())
            return found->second;
    }
    expected += JoinedNames();
    return 0;
}

namespace {

// ---- Value tables ------------------------------------------------------------------------------

const NameTable& TextureOps()
{
    // Texture operations, the value form of COLOROP and ALPHAOP.
    static const NameTable table{
        {"DISABLE", D3DTOP_DISABLE}, {"SELECTARG1", D3DTOP_SELECTARG1}, {"SELECTARG2", D3DTOP_SELECTARG2},
        {"MODULATE", D3DTOP_MODULATE}, {"MODULATE2X", D3DTOP_MODULATE2X}, {"MODULATE4X", D3DTOP_MODULATE4X},
        {"ADD", D3DTOP_ADD}, {"ADDSIGNED", D3DTOP_ADDSIGNED}, {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
        {"SUBTRACT", D3DTOP_SUBTRACT}, {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA}, {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA}, {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
        {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA}, {"PREMODULATE", D3DTOP_PREMODULATE},
        {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA}, {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
        {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE}, {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD}, {"LERP", D3DTOP_LERP}};
    return table;
}

const NameTable& TextureArgs()
{
    // Texture arguments, the form of every COLORARG, ALPHAARG and RESULTARG state. A value must be
    // exactly one of these names, because Find matches the whole text.
    static const NameTable table{{"DIFFUSE", D3DTA_DIFFUSE}, {"CURRENT", D3DTA_CURRENT}, {"TEXTURE", D3DTA_TEXTURE},
                                 {"TFACTOR", D3DTA_TFACTOR}, {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP},
                                 {"SELECTMASK", D3DTA_SELECTMASK}};
    return table;
}

const NameTable& TexGen()
{
    // Texture-coordinate generation names; TEXCOORDINDEX falls back to them when its value is not
    // an integer.
    static const NameTable table{{"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
                                 {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
                                 {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR}};
    return table;
}

const NameTable& TransformFlags()
{
    // "|" is an ordinary character of the four combined names; no other combination exists.
    static const NameTable table{
        {"DISABLE", D3DTTFF_DISABLE}, {"COUNT1", D3DTTFF_COUNT1}, {"COUNT2", D3DTTFF_COUNT2},
        {"COUNT3", D3DTTFF_COUNT3}, {"COUNT4", D3DTTFF_COUNT4}, {"PROJECTED", D3DTTFF_PROJECTED},
        {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED}, {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
        {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED}, {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED}};
    return table;
}

const NameTable& Addresses()
{
    // Address modes, shared by ADDRESSU, ADDRESSV and ADDRESSW.
    static const NameTable table{{"WRAP", D3DTADDRESS_WRAP}, {"MIRROR", D3DTADDRESS_MIRROR}, {"CLAMP", D3DTADDRESS_CLAMP},
                                 {"BORDER", D3DTADDRESS_BORDER}, {"MIRRORONCE", D3DTADDRESS_MIRRORONCE}};
    return table;
}

const NameTable& Filters()
{
    // Filters for MAGFILTER, MINFILTER and MIPFILTER. POINT here is separate from POINT in
    // FillModes, since each state looks only in its own table.
    static const NameTable table{{"NONE", D3DTEXF_NONE}, {"POINT", D3DTEXF_POINT}, {"LINEAR", D3DTEXF_LINEAR},
                                 {"ANISOTROPIC", D3DTEXF_ANISOTROPIC}};
    return table;
}

const NameTable& DepthBuffers()
{
    // ZENABLE reads names rather than the boolean form, so TRUE and FALSE come from this table,
    // USEW is accepted too, and case is ignored as for any name.
    static const NameTable table{{"FALSE", D3DZB_FALSE}, {"TRUE", D3DZB_TRUE}, {"USEW", D3DZB_USEW}};
    return table;
}

const NameTable& FillModes()
{
    // Fill modes for FILLMODE alone.
    static const NameTable table{{"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID}};
    return table;
}

const NameTable& ShadeModes()
{
    static const NameTable table{{"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}, {"PHONG", D3DSHADE_PHONG}};
    return table;
}

const NameTable& BlendFactors()
{
    // Blend factors, the form of both SRCBLEND and DESTBLEND.
    static const NameTable table{
        {"ZERO", D3DBLEND_ZERO}, {"ONE", D3DBLEND_ONE}, {"SRCCOLOR", D3DBLEND_SRCCOLOR},
        {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR}, {"SRCALPHA", D3DBLEND_SRCALPHA}, {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
        {"DESTALPHA", D3DBLEND_DESTALPHA}, {"INVDESTALPHA", D3DBLEND_INVDESTALPHA}, {"DESTCOLOR", D3DBLEND_DESTCOLOR},
        {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR}, {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
        {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA}, {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA}};
    return table;
}

const NameTable& CullModes()
{
    // Cull modes for CULLMODE; NONE here is distinct from NONE in Filters and FogModes.
    static const NameTable table{{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
    return table;
}

const NameTable& Comparisons()
{
    // Comparison functions, shared by ZFUNC, ALPHAFUNC and STENCILFUNC.
    static const NameTable table{{"NEVER", D3DCMP_NEVER}, {"LESS", D3DCMP_LESS}, {"EQUAL", D3DCMP_EQUAL},
                                 {"LESSEQUAL", D3DCMP_LESSEQUAL}, {"GREATER", D3DCMP_GREATER},
                                 {"NOTEQUAL", D3DCMP_NOTEQUAL}, {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
                                 {"ALWAYS", D3DCMP_ALWAYS}};
    return table;
}

const NameTable& FogModes()
{
    // Fog modes, shared by FOGTABLEMODE and FOGVERTEXMODE.
    static const NameTable table{{"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2},
                                 {"LINEAR", D3DFOG_LINEAR}};
    return table;
}

const NameTable& StencilOps()
{
    // Stencil operations for STENCILFAIL, STENCILZFAIL and STENCILPASS.
    static const NameTable table{{"KEEP", D3DSTENCILOP_KEEP}, {"ZERO", D3DSTENCILOP_ZERO},
                                 {"REPLACE", D3DSTENCILOP_REPLACE}, {"INCRSAT", D3DSTENCILOP_INCRSAT},
                                 {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
                                 {"INCR", D3DSTENCILOP_INCR}, {"DECR", D3DSTENCILOP_DECR}};
    return table;
}

const NameTable& MaterialSources()
{
    // Material sources for all four of the material source render states.
    static const NameTable table{{"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1}, {"COLOR2", D3DMCS_COLOR2}};
    return table;
}

const NameTable& VertexBlends()
{
    // Names that start with a digit, such as "1WEIGHTS", arrive from the effect parser's tokenizer
    // as number tokens. Its value reader accepts those and leaves them whole, since they end in S
    // and not f.
    static const NameTable table{{"DISABLE", D3DVBF_DISABLE}, {"1WEIGHTS", D3DVBF_1WEIGHTS},
                                 {"2WEIGHTS", D3DVBF_2WEIGHTS}, {"3WEIGHTS", D3DVBF_3WEIGHTS},
                                 {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS}};
    return table;
}

const NameTable& PatchEdges()
{
    // Patch edge styles for PATCHEDGESTYLE.
    static const NameTable table{{"DISCRETE", D3DPATCHEDGE_DISCRETE}, {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS}};
    return table;
}

const NameTable& DebugTokens()
{
    // The two tokens accepted by DEBUGMONITORTOKEN.
    static const NameTable table{{"ENABLE", D3DDMT_ENABLE}, {"DISABLE", D3DDMT_DISABLE}};
    return table;
}

const NameTable& BlendOps()
{
    // Blend operations for BLENDOP.
    static const NameTable table{{"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT},
                                 {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT}, {"MIN", D3DBLENDOP_MIN},
                                 {"MAX", D3DBLENDOP_MAX}};
    return table;
}

// ---- Number forms ------------------------------------------------------------------------------

// sscanf's "%f", kept as the float's bit pattern.
uint32_t ReadFloat(const char* text, std::string& expected)
{
    // sscanf needs only a leading float, so "2.5xyz" reads as 2.5. Text with no float at the start
    // fails.
    float value = 0;
    if (!text || std::sscanf(text, "%f", &value) != 1) {
        expected = "float number";
        return 0;
    }
    return FloatBits(value);
}

// sscanf's "%i" into 32 bits (digits beyond them lost from the top), then "0x%x".
bool ReadInteger(const char* text, uint32_t& value)
{
    if (!text)
        return false;
    // Read wide and keep the low 32 bits, so over-long hex numbers wrap as a 32-bit read would.
    long long wide = 0;
    // %lli takes a sign and a decimal, 0x hex or leading-0 octal number: "010" is 8 and "-1"
    // becomes 0xFFFFFFFF. "0x100000001" keeps only its low 32 bits and gives 1, and "1.5" gives 1
    // because the rest is ignored.
    if (std::sscanf(text, "%lli", &wide) == 1) {
        value = static_cast<uint32_t>(wide);
        return true;
    }
    // Tried only when %lli converted nothing.
    unsigned int hex = 0;
    if (std::sscanf(text, "0x%x", &hex) == 1) {
        value = hex;
        return true;
    }
    return false;
}

uint32_t ReadIntegerForm(const char* text, std::string& expected)
{
    uint32_t value = 0;
    if (ReadInteger(text, value))
        return value;
    expected = "dec or hex number";
    return 0;
}

// Only the words TRUE and FALSE, in any case, are booleans; "1" or "0" is refused here.
uint32_t ReadBoolean(const char* text, std::string& expected)
{
    if (text && strcasecmp(text, "FALSE") == 0)
        return 0;
    if (text && strcasecmp(text, "TRUE") == 0)
        return 1;
    expected = "TRUE or FALSE";
    return 0;
}

// How a state's value is written. IntegerOrTexGen serves TEXCOORDINDEX alone.
enum class Form { Names, Float, Integer, IntegerOrTexGen, Boolean };

// table is set only for Names, and it points at one of the static tables above, which live as long
// as the program does.
struct ValueForm {
    Form form = Form::Names;
    const NameTable* table = nullptr;
};

// A Names form with no table gives 0 without complaint, but every Names form is built by Names()
// with a table.
uint32_t ReadValue(const ValueForm& form, const char* text, std::string& expected)
{
    switch (form.form) {
    case Form::Names:
        return form.table ? form.table->Find(text, expected) : 0;
    case Form::Float:
        return ReadFloat(text, expected);
    case Form::Integer:
        return ReadIntegerForm(text, expected);
    case Form::Boolean:
        return ReadBoolean(text, expected);
    // An integer is tried first, and a generation name only when that fails; "1" gives 1. A miss
    // then reports both forms in one message, assigned rather than appended.
    case Form::IntegerOrTexGen: {
        uint32_t value = 0;
        if (ReadInteger(text, value))
            return value;
        std::string names;
        value = TexGen().Find(text, names);
        if (!names.empty())
            expected = "Dec or Hex number or " + names;
        return value;
    }
    }
    // Reached only for a form outside the enumeration.
    return 0;
}

ValueForm Names(const NameTable& table) { return {Form::Names, &table}; }
constexpr ValueForm kFloat{Form::Float, nullptr};
constexpr ValueForm kInteger{Form::Integer, nullptr};
constexpr ValueForm kBoolean{Form::Boolean, nullptr};

// A state table and the value form of each of its states.
struct StateTable {
    // State names mapped to state ids; the same ids are the keys of forms.
    NameTable names;
    // A state with no entry here has no form. LookupValue then gives 0 with no complaint for any
    // value, so each state added to names needs a form as well.
    std::map<uint32_t, ValueForm> forms;
};

const StateTable& TextureStageStates()
{
    // Built once by a lambda so that the forms can be filled in after the names are placed.
    static const StateTable table = [] {
        StateTable t{{{"COLOROP", D3DTSS_COLOROP}, {"COLORARG1", D3DTSS_COLORARG1}, {"COLORARG2", D3DTSS_COLORARG2},
                      {"ALPHAOP", D3DTSS_ALPHAOP}, {"ALPHAARG1", D3DTSS_ALPHAARG1}, {"ALPHAARG2", D3DTSS_ALPHAARG2},
                      {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00}, {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01},
                      {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10}, {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11},
                      {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX}, {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE},
                      {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET},
                      {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS}, {"COLORARG0", D3DTSS_COLORARG0},
                      {"ALPHAARG0", D3DTSS_ALPHAARG0}, {"RESULTARG", D3DTSS_RESULTARG}},
                     {}};
        for (uint32_t s : {D3DTSS_COLOROP, D3DTSS_ALPHAOP})
            t.forms[s] = Names(TextureOps());
        for (uint32_t s : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1,
                           D3DTSS_ALPHAARG2, D3DTSS_RESULTARG})
            t.forms[s] = Names(TextureArgs());
        for (uint32_t s : {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11,
                           D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET})
            t.forms[s] = kFloat;
        // TEXCOORDINDEX takes either a stage index number or one generation name, not both
        // together.
        t.forms[D3DTSS_TEXCOORDINDEX] = {Form::IntegerOrTexGen, nullptr};
        t.forms[D3DTSS_TEXTURETRANSFORMFLAGS] = Names(TransformFlags());
        return t;
    }();
    return table;
}

const StateTable& SamplerStates()
{
    static const StateTable table = [] {
        StateTable t{{{"ADDRESSU", D3DSAMP_ADDRESSU}, {"ADDRESSV", D3DSAMP_ADDRESSV}, {"ADDRESSW", D3DSAMP_ADDRESSW},
                      {"BORDERCOLOR", D3DSAMP_BORDERCOLOR}, {"MAGFILTER", D3DSAMP_MAGFILTER},
                      {"MINFILTER", D3DSAMP_MINFILTER}, {"MIPFILTER", D3DSAMP_MIPFILTER},
                      {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS}, {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL},
                      {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY}},
                     {}};
        for (uint32_t s : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            t.forms[s] = Names(Addresses());
        for (uint32_t s : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
            t.forms[s] = Names(Filters());
        t.forms[D3DSAMP_MIPMAPLODBIAS] = kFloat;
        // BORDERCOLOR is read as an integer, so a color is written as one number such as
        // 0xFF0000FF.
        for (uint32_t s : {D3DSAMP_BORDERCOLOR, D3DSAMP_MAXMIPLEVEL, D3DSAMP_MAXANISOTROPY})
            t.forms[s] = kInteger;
        return t;
    }();
    return table;
}

const StateTable& RenderStates()
{
    // Every render state named below is given a form in the assignments that follow.
    static const StateTable table = [] {
        StateTable t{
            {{"ZENABLE", D3DRS_ZENABLE}, {"FILLMODE", D3DRS_FILLMODE}, {"SHADEMODE", D3DRS_SHADEMODE},
             {"ZWRITEENABLE", D3DRS_ZWRITEENABLE}, {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE},
             {"LASTPIXEL", D3DRS_LASTPIXEL}, {"SRCBLEND", D3DRS_SRCBLEND}, {"DESTBLEND", D3DRS_DESTBLEND},
             {"CULLMODE", D3DRS_CULLMODE}, {"ZFUNC", D3DRS_ZFUNC}, {"ALPHAREF", D3DRS_ALPHAREF},
             {"ALPHAFUNC", D3DRS_ALPHAFUNC}, {"DITHERENABLE", D3DRS_DITHERENABLE},
             {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE}, {"FOGENABLE", D3DRS_FOGENABLE},
             {"SPECULARENABLE", D3DRS_SPECULARENABLE}, {"FOGCOLOR", D3DRS_FOGCOLOR},
             {"FOGTABLEMODE", D3DRS_FOGTABLEMODE}, {"FOGSTART", D3DRS_FOGSTART}, {"FOGEND", D3DRS_FOGEND},
             {"FOGDENSITY", D3DRS_FOGDENSITY}, {"DEPTHBIAS", D3DRS_DEPTHBIAS},
             {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE}, {"STENCILENABLE", D3DRS_STENCILENABLE},
             {"STENCILFAIL", D3DRS_STENCILFAIL}, {"STENCILZFAIL", D3DRS_STENCILZFAIL},
             {"STENCILPASS", D3DRS_STENCILPASS}, {"STENCILFUNC", D3DRS_STENCILFUNC},
             {"STENCILREF", D3DRS_STENCILREF}, {"STENCILMASK", D3DRS_STENCILMASK},
             {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK}, {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR},
             {"WRAP0", D3DRS_WRAP0}, {"WRAP1", D3DRS_WRAP1}, {"WRAP2", D3DRS_WRAP2}, {"WRAP3", D3DRS_WRAP3},
             {"WRAP4", D3DRS_WRAP4}, {"WRAP5", D3DRS_WRAP5}, {"WRAP6", D3DRS_WRAP6}, {"WRAP7", D3DRS_WRAP7},
             {"CLIPPING", D3DRS_CLIPPING}, {"LIGHTING", D3DRS_LIGHTING}, {"AMBIENT", D3DRS_AMBIENT},
             {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE}, {"COLORVERTEX", D3DRS_COLORVERTEX},
             {"LOCALVIEWER", D3DRS_LOCALVIEWER}, {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS},
             {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE},
             {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE},
             {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE},
             {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE}, {"VERTEXBLEND", D3DRS_VERTEXBLEND},
             {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE}, {"POINTSIZE", D3DRS_POINTSIZE},
             {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN}, {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE},
             {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE}, {"POINTSCALEA", D3DRS_POINTSCALE_A},
             {"POINTSCALEB", D3DRS_POINTSCALE_B}, {"POINTSCALEC", D3DRS_POINTSCALE_C},
             {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS}, {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK},
             {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE}, {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN},
             {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX}, {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE},
             {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE}, {"TWEENFACTOR", D3DRS_TWEENFACTOR},
             {"BLENDOP", D3DRS_BLENDOP}},
            {}};
        t.forms[D3DRS_ZENABLE] = Names(DepthBuffers());
        t.forms[D3DRS_FILLMODE] = Names(FillModes());
        t.forms[D3DRS_SHADEMODE] = Names(ShadeModes());
        // The chained assignment gives both states the same form.
        t.forms[D3DRS_SRCBLEND] = t.forms[D3DRS_DESTBLEND] = Names(BlendFactors());
        t.forms[D3DRS_CULLMODE] = Names(CullModes());
        for (uint32_t s : {D3DRS_ZFUNC, D3DRS_ALPHAFUNC, D3DRS_STENCILFUNC})
            t.forms[s] = Names(Comparisons());
        t.forms[D3DRS_FOGTABLEMODE] = t.forms[D3DRS_FOGVERTEXMODE] = Names(FogModes());
        for (uint32_t s : {D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS})
            t.forms[s] = Names(StencilOps());
        for (uint32_t s : {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
                           D3DRS_EMISSIVEMATERIALSOURCE})
            t.forms[s] = Names(MaterialSources());
        t.forms[D3DRS_VERTEXBLEND] = Names(VertexBlends());
        t.forms[D3DRS_PATCHEDGESTYLE] = Names(PatchEdges());
        t.forms[D3DRS_DEBUGMONITORTOKEN] = Names(DebugTokens());
        t.forms[D3DRS_BLENDOP] = Names(BlendOps());
        // Enable switches accept only TRUE or FALSE, in any case.
        for (uint32_t s : {D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL, D3DRS_DITHERENABLE,
                           D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE, D3DRS_SPECULARENABLE, D3DRS_RANGEFOGENABLE,
                           D3DRS_STENCILENABLE, D3DRS_CLIPPING, D3DRS_LIGHTING, D3DRS_COLORVERTEX, D3DRS_LOCALVIEWER,
                           D3DRS_NORMALIZENORMALS, D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE,
                           D3DRS_MULTISAMPLEANTIALIAS, D3DRS_INDEXEDVERTEXBLENDENABLE})
            t.forms[s] = kBoolean;
        // Reference values, colors, masks and wrap flags are plain integers, in decimal, hex or
        // octal.
        for (uint32_t s : {D3DRS_ALPHAREF, D3DRS_FOGCOLOR, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK,
                           D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2, D3DRS_WRAP3, D3DRS_WRAP4,
                           D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_AMBIENT, D3DRS_CLIPPLANEENABLE,
                           D3DRS_MULTISAMPLEMASK, D3DRS_COLORWRITEENABLE})
            t.forms[s] = kInteger;
        // These floats are kept as their bit pattern, so "FOGEND = 100.0" yields the bits of
        // 100.0f rather than 100.
        for (uint32_t s : {D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN,
                           D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C, D3DRS_POINTSIZE_MAX,
                           D3DRS_TWEENFACTOR, D3DRS_DEPTHBIAS})
            t.forms[s] = kFloat;
        return t;
    }();
    return table;
}

const NameTable& Transforms()
{
    // Transform slots by name; they have no value forms, since LookupTransform only finds a slot.
    static const NameTable table{{"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION},
                                 {"TEXTURE0", D3DTS_TEXTURE0}, {"TEXTURE1", D3DTS_TEXTURE1},
                                 {"TEXTURE2", D3DTS_TEXTURE2}, {"TEXTURE3", D3DTS_TEXTURE3},
                                 {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},
                                 {"TEXTURE6", D3DTS_TEXTURE6}, {"TEXTURE7", D3DTS_TEXTURE7}};
    return table;
}

// An unknown state id gives 0 and leaves expected empty.
uint32_t LookupValue(const StateTable& table, uint32_t state, const char* text, std::string& expected)
{
    const auto form = table.forms.find(state);
    return form == table.forms.end() ? 0 : ReadValue(form->second, text, expected);
}

}  // namespace

// Each group pairs a name finder with a value reader: the id from the first is the state the
// second expects, as the effect parser uses the sampler and render pairs.
uint32_t LookupTextureStageState(const char* text, std::string& expected)
{
    return TextureStageStates().names.Find(text, expected);
}
uint32_t LookupTextureStageStateValue(uint32_t state, const char* text, std::string& expected)
{
    return LookupValue(TextureStageStates(), state, text, expected);
}
uint32_t LookupSamplerState(const char* text, std::string& expected)
{
    return SamplerStates().names.Find(text, expected);
}
uint32_t LookupSamplerStateValue(uint32_t state, const char* text, std::string& expected)
{
    return LookupValue(SamplerStates(), state, text, expected);
}
uint32_t LookupRenderState(const char* text, std::string& expected) { return RenderStates().names.Find(text, expected); }
uint32_t LookupRenderStateValue(uint32_t state, const char* text, std::string& expected)
{
    return LookupValue(RenderStates(), state, text, expected);
}
uint32_t LookupTransform(const char* text, std::string& expected) { return Transforms().Find(text, expected); }

namespace {

// COLOR here is the packed color type, while DeclarationUsages has its own COLOR; the tables are
// separate, so the same word gives different numbers.
const NameTable& DeclarationTypes()
{
    static const NameTable table{{"FLOAT1", D3DDECLTYPE_FLOAT1}, {"FLOAT2", D3DDECLTYPE_FLOAT2},
                                 {"FLOAT3", D3DDECLTYPE_FLOAT3}, {"FLOAT4", D3DDECLTYPE_FLOAT4},
                                 {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
                                 {"SHORT2", D3DDECLTYPE_SHORT2}, {"SHORT4", D3DDECLTYPE_SHORT4}};
    return table;
}

const NameTable& DeclarationUsages()
{
    static const NameTable table{{"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
                                 {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
                                 {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT},
                                 {"BINORMAL", D3DDECLUSAGE_BINORMAL}, {"COLOR", D3DDECLUSAGE_COLOR}};
    return table;
}

}  // namespace

uint32_t LookupDeclarationType(const char* text, std::string& expected)
{
    return DeclarationTypes().Find(text, expected);
}
uint32_t LookupDeclarationUsage(const char* text, std::string& expected)
{
    return DeclarationUsages().Find(text, expected);
}

// Finds a type's size in bytes by building a one-element declaration at offset 0 of stream 0 and
// asking D3DX for that stream's vertex size; FLOAT3 gives 12. Types above SHORT4, the last type in
// DeclarationTypes, give 0.
uint32_t DeclarationTypeSize(uint32_t type)
{
    if (type > D3DDECLTYPE_SHORT4)
        return 0;
    // Fields are stream, offset, type, method, usage and usage index; D3DDECL_END closes the list.
    const D3DVERTEXELEMENT9 declaration[] = {{0, 0, static_cast<BYTE>(type), 0, 0, 0}, D3DDECL_END()};
    return D3DXGetDeclVertexSize(declaration, 0);
}

// Transform, and any value outside the enumeration, leaves the switch and gets the transform
// names.
const NameTable& StateNames(StateGroup group)
{
    switch (group) {
    case StateGroup::TextureStage: return TextureStageStates().names;
    case StateGroup::Sampler: return SamplerStates().names;
    case StateGroup::Render: return RenderStates().names;
    case StateGroup::Transform: break;
    }
    return Transforms();
}
