// Direct3D 9 shader assembly to GLSL 3.30. Every register becomes a vec4 (a0 an ivec4, p0 a bvec4);
// constants read the stage's register-file block unless the shader defines them; instructions
// become one masked assignment each, with Direct3D's source and result modifiers.
// Relative reads (c[a0.x + n]) see the block only, not the shader's own def constants.

#include "platform/shadercompiler/AsmParser.h"
#include "platform/shadercompiler/Internal.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace platform::shadercompiler {
namespace {

using detail::AppendError;
using detail::Operand;
using detail::ParsedShader;
using detail::RegType;
using detail::Statement;

// Error codes passed to AppendError with each message. kAny is an upper version bound above every
// version number the parser produces (3_0 counts as 30), so a table entry that uses it has no
// upper limit.
constexpr int kAsmErrInstruction = 2003;
constexpr int kAsmErrOperands = 2004;
constexpr int kAsmErrDestination = 2005;
constexpr int kAsmErrUndeclared = 2006;
constexpr int kAsmErrFlow = 2007;
constexpr int kAsmErrUnsupported = 2008;
constexpr int kAny = 99;

// One row of kOps. Statement_ finds the row by opcode and checks the operand count and the stage's
// version range. A minimum of 0 bars the stage, so cmp (vsMin 0) is rejected in any vertex shader.
struct OpInfo {
    const char* name;
    int minOperands, maxOperands;
    int vsMin, vsMax, psMin, psMax;  // versions (major*10+minor); 0 = not in this stage
};

// Statement_ searches this table in order. def counts five operands, its register plus four
// literals. Statement_ replaces texld's operand range, so its 2..3 here only passes the table
// lookup.
constexpr OpInfo kOps[] = {
    {"mov", 2, 2, 11, kAny, 11, kAny}, {"add", 3, 3, 11, kAny, 11, kAny}, {"sub", 3, 3, 11, kAny, 11, kAny},
    {"mul", 3, 3, 11, kAny, 11, kAny}, {"mad", 4, 4, 11, kAny, 11, kAny}, {"dp3", 3, 3, 11, kAny, 11, kAny},
    {"dp4", 3, 3, 11, kAny, 12, kAny}, {"min", 3, 3, 11, kAny, 20, kAny}, {"max", 3, 3, 11, kAny, 20, kAny},
    {"slt", 3, 3, 11, kAny, 0, 0}, {"sge", 3, 3, 11, kAny, 0, 0}, {"rcp", 2, 2, 11, kAny, 20, kAny},
    {"rsq", 2, 2, 11, kAny, 20, kAny}, {"exp", 2, 2, 11, kAny, 20, kAny}, {"log", 2, 2, 11, kAny, 20, kAny},
    {"expp", 2, 2, 11, kAny, 20, kAny}, {"logp", 2, 2, 11, kAny, 20, kAny}, {"lit", 2, 2, 11, kAny, 0, 0},
    {"dst", 3, 3, 11, kAny, 0, 0}, {"lrp", 4, 4, 20, kAny, 11, kAny}, {"frc", 2, 2, 11, kAny, 20, kAny},
    {"m4x4", 3, 3, 11, kAny, 20, kAny}, {"m4x3", 3, 3, 11, kAny, 20, kAny}, {"m3x4", 3, 3, 11, kAny, 20, kAny},
    {"m3x3", 3, 3, 11, kAny, 20, kAny}, {"m3x2", 3, 3, 11, kAny, 20, kAny}, {"abs", 2, 2, 20, kAny, 20, kAny},
    {"nrm", 2, 2, 20, kAny, 20, kAny}, {"pow", 3, 3, 20, kAny, 20, kAny}, {"crs", 3, 3, 20, kAny, 20, kAny},
    {"sgn", 2, 4, 20, kAny, 21, kAny}, {"sincos", 2, 4, 20, kAny, 20, kAny}, {"cmp", 4, 4, 0, 0, 12, kAny},
    {"cnd", 4, 4, 0, 0, 11, 14}, {"dp2add", 4, 4, 0, 0, 20, kAny}, {"dsx", 2, 2, 0, 0, 21, kAny},
    {"dsy", 2, 2, 0, 0, 21, kAny}, {"mova", 2, 2, 20, kAny, 0, 0}, {"texkill", 1, 1, 0, 0, 11, kAny},
    {"tex", 1, 1, 0, 0, 11, 13}, {"texcoord", 1, 1, 0, 0, 11, 13}, {"texbem", 2, 2, 0, 0, 11, 13},
    {"texbeml", 2, 2, 0, 0, 11, 13}, {"texreg2ar", 2, 2, 0, 0, 11, 13}, {"texreg2gb", 2, 2, 0, 0, 11, 13},
    {"texreg2rgb", 2, 2, 0, 0, 12, 13}, {"texm3x2pad", 2, 2, 0, 0, 11, 13}, {"texm3x2tex", 2, 2, 0, 0, 11, 13},
    {"texm3x3pad", 2, 2, 0, 0, 11, 13}, {"texm3x3tex", 2, 2, 0, 0, 11, 13}, {"texm3x3spec", 3, 3, 0, 0, 11, 13},
    {"texm3x3vspec", 2, 2, 0, 0, 11, 13}, {"texm3x3", 2, 2, 0, 0, 12, 13}, {"texdp3", 2, 2, 0, 0, 12, 13},
    {"texdp3tex", 2, 2, 0, 0, 12, 13}, {"texld", 2, 3, 30, kAny, 14, kAny}, {"texldp", 3, 3, 0, 0, 20, kAny},
    {"texldb", 3, 3, 0, 0, 20, kAny}, {"texldl", 3, 3, 30, kAny, 30, kAny}, {"texldd", 5, 5, 0, 0, 21, kAny},
    {"texcrd", 2, 2, 0, 0, 14, 14}, {"bem", 3, 3, 0, 0, 14, 14}, {"texdepth", 1, 1, 0, 0, 14, 14},
    {"phase", 0, 0, 0, 0, 14, 14}, {"nop", 0, 0, 11, kAny, 11, kAny}, {"if", 1, 2, 20, kAny, 21, kAny},
    {"else", 0, 0, 20, kAny, 21, kAny}, {"endif", 0, 0, 20, kAny, 21, kAny}, {"rep", 1, 1, 20, kAny, 21, kAny},
    {"endrep", 0, 0, 20, kAny, 21, kAny}, {"loop", 2, 2, 20, kAny, 30, kAny}, {"endloop", 0, 0, 20, kAny, 30, kAny},
    {"break", 0, 2, 21, kAny, 21, kAny}, {"breakp", 1, 1, 21, kAny, 21, kAny}, {"call", 1, 1, 20, kAny, 21, kAny},
    {"callnz", 2, 2, 20, kAny, 21, kAny}, {"label", 1, 1, 20, kAny, 21, kAny}, {"ret", 0, 0, 20, kAny, 21, kAny},
    {"setp", 3, 3, 21, kAny, 21, kAny}, {"def", 5, 5, 11, kAny, 11, kAny}, {"defi", 5, 5, 20, kAny, 21, kAny},
    {"defb", 2, 2, 20, kAny, 21, kAny}, {"dcl", 1, 1, 11, kAny, 20, kAny},
};

// Indexed by a swizzle entry or a mask bit position, 0..3.
const char* const kComponents = "xyzw";

// GLSL needs a float literal here. %.9g gives enough digits to round-trip a float, and ".0" is
// added only when the text has no '.', exponent or letter n (as in inf or nan). For example, 2
// prints "2" and becomes "2.0", while 0.25 and 1e+10 stay as they are.
std::string Float(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    std::string s = buf;
    if (s.find_first_of(".en") == std::string::npos)
        s += ".0";
    return s;
}

// Bit k selects component k, so 0x5 gives "xz" and 0xF gives "xyzw".
std::string MaskText(int mask)
{
    std::string s;
    for (int k = 0; k < 4; ++k) {
        if (mask & (1 << k))
            s.push_back(kComponents[k]);
    }
    return s;
}

// Scalar operator for the if_ and break_ qualifiers. Any other qualifier, including "ne" and an
// empty one, falls through to "!=".
std::string Comparison(const std::string& q)
{
    if (q == "gt") return ">";
    if (q == "lt") return "<";
    if (q == "ge") return ">=";
    if (q == "le") return "<=";
    if (q == "eq") return "==";
    return "!=";
}

// Per-component GLSL function for setp, which yields a bvec4. As in Comparison, any unmatched
// qualifier gives notEqual.
std::string VectorComparison(const std::string& q)
{
    if (q == "gt") return "greaterThan";
    if (q == "lt") return "lessThan";
    if (q == "ge") return "greaterThanEqual";
    if (q == "le") return "lessThanEqual";
    if (q == "eq") return "equal";
    return "notEqual";
}

// Single-use translator. Run calls Declarations first so def and dcl hold everywhere, then
// Statement_ for each statement, which appends GLSL to body_. Run then builds the source text,
// declaring only the registers, constants, samplers and varyings that the used* sets and flags
// recorded on the way.
class Translator {
public:
    // prefix_ goes in front of the block instance, samplers, helpers and subroutines, so vertex
    // and pixel names stay apart when both stages are linked.
    Translator(const ParsedShader& parsed, std::string_view fileName, const AssembleOptions& options,
               std::string& errors)
        : parsed_(parsed), fileName_(fileName), options_(options), errors_(errors),
          vs_(parsed.stage == ShaderStage::Vertex), version_(parsed.version), prefix_(vs_ ? "vs_" : "ps_")
    {
    }

    bool Run(CompiledShader& out);

private:
    // Always returns false and clears ok_, so callers can write `return Fail(...)`. Later
    // statements are still translated so that several errors are collected, but Run stops before
    // producing GLSL once ok_ is false.
    bool Fail(int line, int column, int code, const std::string& message)
    {
        AppendError(errors_, fileName_, line, column, code, message);
        ok_ = false;
        return false;
    }
    // Reports at the statement's column; the overload below uses the operand's own column instead.
    bool Fail(const Statement& st, int code, const std::string& message) { return Fail(st.line, st.column, code, message); }
    bool Fail(const Statement& st, const Operand& op, int code, const std::string& message)
    {
        return Fail(st.line, op.column, code, message);
    }

    // Appends to the main body or the current subroutine, whichever body_ points at, with four
    // spaces per level. indent_ starts at 1 because every body sits inside a function.
    void Emit(const std::string& line) { *body_ += std::string(4 * indent_, ' ') + line + "\n"; }

    bool Declarations();
    bool Statement_(const Statement& st);
    bool Arithmetic(const Statement& st);
    bool Texture(const Statement& st);
    bool Flow(const Statement& st);

    std::string Reg(const Statement& st, const Operand& op);
    std::string Src(const Statement& st, const Operand& op);
    // When the operand has a swizzle, Src has already moved the chosen component first, so x is
    // taken; r1 with swizzle zzzz becomes "(r1.zzzz).x". Without a swizzle the w component is
    // used.
    std::string Scalar(const Statement& st, const Operand& op)
    {
        std::string text = "(";
        text += Src(st, op);
        text += op.hasSwizzle ? ").x" : ").w";
        return text;
    }
    // Copies the operand, modifiers and swizzle included, with the register number raised by k.
    // Row k = 2 of c4 therefore reads c6, and a relative operand keeps its index expression with
    // the offset raised.
    std::string Row(const Statement& st, const Operand& op, int k)
    {
        Operand row = op;
        row.number += k;
        return Src(st, row);
    }
    std::string BoolReg(const Statement& st, const Operand& op);
    std::string IntReg(const Operand& op);
    // allowedMask removes components an opcode cannot write, for example 0x7 for crs and 0x3 for
    // sincos.
    bool Write(const Statement& st, std::string value, int allowedMask = 0xF);

    // Records TEXCOORDn as a pixel input so that Run declares the varying, then returns its name.
    std::string TexCoord(int n)
    {
        const Semantic sem{Usage::TexCoord, static_cast<unsigned>(n)};
        varyingsIn_[VaryingName(sem)] = sem;
        return VaryingName(sem);
    }
    // extra is placed after the coordinates inside the call, which is how the bias and LOD
    // arguments get in.
    std::string Sample(int stage, const std::string& coord, const char* function = "texture",
                       const std::string& extra = {});
    // Gives the sampler's dimension, which decides both the coordinate swizzle and the GLSL
    // sampler type.
    SamplerType StageType(int stage) const;

    // Both parsed_ and options_ are held by reference, so they must outlive the Translator, as
    // they do in AssembleShader.
    const ParsedShader& parsed_;
    std::string_view fileName_;
    const AssembleOptions& options_;
    std::string& errors_;
    bool vs_;
    int version_;
    std::string prefix_;
    bool ok_ = true;

    // Values from def, keyed by register. Any c# listed here reads the GLSL constant dc# instead
    // of the block, except through relative addressing.
    std::map<int, std::array<double, 4>> defs_;
    // defi values after truncation toward zero. IntReg reads these as di# instead of the block's
    // i[].
    std::map<int, std::array<int, 4>> defis_;
    std::map<int, bool> defbs_;
    // Semantic from dcl for each v#. Vertex inputs must appear here, and ps_3_0 inputs are mapped
    // through it to varyings.
    std::map<int, Semantic> inputDcl_;   // v# (vs, ps_3_0)
    // Semantic for each o# in vs_3_0. Write refuses to write an o# that is not listed here.
    std::map<int, Semantic> outputDcl_;  // o# (vs_3_0)
    std::map<int, SamplerType> samplerDcl_;
    // Stages sampled by texm3x3tex, texm3x3spec or texm3x3vspec. These use three coordinates, so
    // StageType treats the stage as a cube map unless a dcl says otherwise.
    std::set<int> forcedCube_;
    // Register numbers actually used. Run turns these into GLSL declarations and ConstantDesc
    // entries, so unused registers cost nothing.
    std::set<int> usedSamplers_, usedConsts_, usedInts_, usedBools_, temps_, texRegs_;
    // Keyed by GLSL name, so the same varying reached through v#, t# or TexCoord is declared only
    // once.
    std::map<std::string, Semantic> varyingsIn_;
    // Output registers written, ordered by (type, number). Run uses this set to declare the
    // outputs and to build the epilogue.
    std::set<std::pair<RegType, int>> written_;
    bool relative_ = false, usesLit_ = false, usesAddr_ = false, usesPredicate_ = false, usesBump_ = false;
    bool usesMatrixTemp_ = false, writesDepth_ = false;

    // GLSL for the main program. Each label's subroutine gets its own string in subs_.
    std::string mainBody_;
    std::map<int, std::string> subs_;
    // Target of Emit. The label opcode moves it to a subroutine, and nothing moves it back.
    std::string* body_ = &mainBody_;
    int indent_ = 1;
    // Counts every rep and loop, so nested loops get distinct counter names such as rep0 and rep1.
    int loopCounter_ = 0;
    // Set by a top-level ret or the first label. After that, only code under a label may follow.
    bool mainEnded_ = false;
    // -1 while still in the main program; otherwise the label whose body is being written.
    int currentLabel_ = -1;
    // Kinds of blocks still open, innermost last. close and the break check read it.
    std::vector<std::string> flowStack_;  // "if", "else", "rep", "loop"
    // Labels named by call or callnz. Run reports any that no label statement defines.
    std::set<int> calledLabels_;
};

// A dcl wins. Without one, a stage is a cube map when texm3x3 forced it, or, in shaders below 2.0,
// when bit `stage` of options_.cubeStages is set; cubeStages 0x4 makes stage 2 a cube. Otherwise
// the stage is 2D.
SamplerType Translator::StageType(int stage) const
{
    if (const auto it = samplerDcl_.find(stage); it != samplerDcl_.end())
        return it->second;
    if (forcedCube_.count(stage) || (version_ < 20 && (options_.cubeStages & (1u << stage))))
        return SamplerType::Cube;
    return SamplerType::Texture2D;
}

// 2D samplers take .xy and cube or volume samplers take .xyz. For a 2D stage 0 in a pixel shader,
// Sample(0, "t0") gives "texture(ps_s0, (t0).xy)".
std::string Translator::Sample(int stage, const std::string& coord, const char* function, const std::string& extra)
{
    usedSamplers_.insert(stage);
    const char* swizzle = StageType(stage) == SamplerType::Texture2D ? ".xy" : ".xyz";
    return std::string(function) + "(" + prefix_ + "s" + std::to_string(stage) + ", (" + coord + ")" + swizzle + extra + ")";
}

// A defi'd register gives the ivec4 constant di#. Otherwise it reads the block's i[n] and records
// n so Run lists it as a constant.
std::string Translator::IntReg(const Operand& op)
{
    if (defis_.count(op.number))
        return "di" + std::to_string(op.number);
    usedInts_.insert(op.number);
    return prefix_ + "c.i[" + std::to_string(op.number) + "]";
}

// Block booleans are stored as uvec4, so a nonzero x counts as true. A predicate operand tests one
// component, the first swizzle entry or x by default, and notFlag adds "!".
std::string Translator::BoolReg(const Statement& st, const Operand& op)
{
    std::string value;
    if (op.type == RegType::ConstBool) {
        if (defbs_.count(op.number)) {
            value = "db" + std::to_string(op.number);
        } else {
            usedBools_.insert(op.number);
            value = "(" + prefix_ + "c.b[" + std::to_string(op.number) + "].x != 0u)";
        }
    } else if (op.type == RegType::Predicate) {
        usesPredicate_ = true;
        value = std::string("p0.") + kComponents[op.hasSwizzle ? op.swizzle[0] : 0];
    } else {
        Fail(st, op, kAsmErrOperands, "boolean or predicate register expected");
        return "false";
    }
    return op.notFlag ? "!" + value : value;
}

// Maps a register to its GLSL rvalue before any swizzle or modifier. Reading an undeclared
// register reports an error but still returns an expression, so the statement can finish building.
std::string Translator::Reg(const Statement& st, const Operand& op)
{
    const std::string n = std::to_string(op.number);
    switch (op.type) {
    case RegType::Temp:
        temps_.insert(op.number);
        return "r" + n;
    // Vertex inputs are attributes named v#, and each one needs a dcl that Run turns into a
    // location.
    case RegType::Input:
        if (vs_) {
            if (!inputDcl_.count(op.number))
                Fail(st, op, kAsmErrUndeclared, "input register v" + n + " used without dcl");
            return "v" + n;
        }
        // In ps_3_0, v# stands for the varying of whatever semantic its dcl gave.
        if (version_ >= 30) {
            const auto it = inputDcl_.find(op.number);
            if (it == inputDcl_.end()) {
                Fail(st, op, kAsmErrUndeclared, "input register v" + n + " used without dcl");
                return "vec4(0.0)";
            }
            varyingsIn_[VaryingName(it->second)] = it->second;
            return VaryingName(it->second);
        }
        // Below ps_3_0, only v0 and v1 exist, and they read the COLOR0 and COLOR1 varyings.
        if (op.number > 1) {
            Fail(st, op, kAsmErrOperands, "invalid input register v" + n);
            return "vec4(0.0)";
        }
        {
            const Semantic sem{Usage::Color, static_cast<unsigned>(op.number)};
            varyingsIn_[VaryingName(sem)] = sem;
            return VaryingName(sem);
        }
    case RegType::Const:
        // The rc helper bounds-checks the index. An aL index does not need a0, so only other index
        // registers make Run declare a0.
        if (op.relative) {
            relative_ = true;
            usesAddr_ = usesAddr_ || op.relativeIndex != "aL";
            return prefix_ + "rc(" + op.relativeIndex + " + " + n + ")";
        }
        // A def'd register reads its GLSL constant. Otherwise the block entry is read and recorded
        // for the constants list.
        if (defs_.count(op.number))
            return "dc" + n;
        usedConsts_.insert(op.number);
        return prefix_ + "c.c[" + n + "]";
    // In ps_1_0 to 1_3, t# is a writable variable that holds a texture result. From ps_1_4 on, it
    // reads the TEXCOORDn varying.
    case RegType::Texture:
        if (vs_) {
            Fail(st, op, kAsmErrOperands, "invalid register t" + n + " in a vertex shader");
            return "vec4(0.0)";
        }
        if (version_ <= 13) {
            texRegs_.insert(op.number);
            return "t" + n;
        }
        return TexCoord(op.number);
    // Subtracting 0.5 moves GL's half-integer pixel centres onto whole numbers, so the first pixel
    // reads (0, 0).
    case RegType::MiscPos:
        return "(gl_FragCoord - vec4(0.5, 0.5, 0.0, 0.0))";
    // Splats +1 for front faces and -1 for back faces.
    case RegType::MiscFace:
        return "vec4(gl_FrontFacing ? 1.0 : -1.0)";
    // The integer register converts to float in all four components.
    case RegType::ConstInt:
        return "vec4(" + IntReg(op) + ")";
    case RegType::ConstBool:
        return "vec4(" + BoolReg(st, op) + " ? 1.0 : 0.0)";
    case RegType::Loop:
        return "vec4(float(aL))";
    case RegType::Addr:
        usesAddr_ = true;
        return "vec4(a0)";
    case RegType::Predicate:
        usesPredicate_ = true;
        return "vec4(p0)";
    // Output registers read back as the global vec4 that Write assigns and Run declares.
    case RegType::RastPos: return "oPos";
    case RegType::RastFog: return "oFog";
    case RegType::RastPts: return "oPts";
    case RegType::AttrOut: return "oD" + n;
    case RegType::TexCrdOut: return "oT" + n;
    case RegType::Output: return "o" + n;
    case RegType::ColorOut: return "oC" + n;
    case RegType::DepthOut: return "oDepth";
    default:
        Fail(st, op, kAsmErrOperands, "invalid source register '" + op.text + "'");
        return "vec4(0.0)";
    }
}

// Modifier order is fixed: the swizzle first, then the _dz/_dw divide, abs, bias, bx2, x2,
// complement, and negation outermost. r1 with bx2 and negate gives "(-(2.0 * r1 - 1.0))". An
// identity swizzle emits nothing.
std::string Translator::Src(const Statement& st, const Operand& op)
{
    std::string e = Reg(st, op);
    if (op.hasSwizzle && !(op.swizzle[0] == 0 && op.swizzle[1] == 1 && op.swizzle[2] == 2 && op.swizzle[3] == 3)) {
        e += ".";
        for (int k = 0; k < 4; ++k)
            e.push_back(kComponents[op.swizzle[k]]);
    }
    // _dz divides xy by z and keeps zw; _dw divides xyz by w and keeps w.
    if (op.divideZ)
        e = "vec4((" + e + ").xy / (" + e + ").z, (" + e + ").zw)";
    if (op.divideW)
        e = "vec4((" + e + ").xyz / (" + e + ").w, (" + e + ").w)";
    if (op.absolute)
        e = "abs(" + e + ")";
    if (op.bias)
        e = "(" + e + " - 0.5)";
    if (op.bx2)
        e = "(2.0 * " + e + " - 1.0)";
    if (op.x2)
        e = "(2.0 * " + e + ")";
    if (op.complement)
        e = "(1.0 - " + e + ")";
    if (op.negate)
        e = "(-" + e + ")";
    return e;
}

// Resolves the target and checks it against the stage. It then wraps value in this order: shift,
// saturate, address conversion, predicate select, mask. Because the shift comes before saturate,
// _x2_sat clamps the doubled value.
bool Translator::Write(const Statement& st, std::string value, int allowedMask)
{
    const Operand& dst = st.operands[0];
    const std::string n = std::to_string(dst.number);
    std::string target;
    switch (dst.type) {
    case RegType::Temp: target = "r" + n; temps_.insert(dst.number); break;
    // Only ps_1_0 to 1_3 can write t#; later versions read it as a varying.
    case RegType::Texture:
        if (vs_ || version_ > 13)
            return Fail(st, dst, kAsmErrDestination, "texture coordinate register t" + n + " is read-only");
        target = "t" + n;
        texRegs_.insert(dst.number);
        break;
    case RegType::Addr: target = "a0"; usesAddr_ = true; break;
    case RegType::Predicate: target = "p0"; usesPredicate_ = true; break;
    case RegType::RastPos: target = "oPos"; break;
    case RegType::RastFog: target = "oFog"; break;
    case RegType::RastPts: target = "oPts"; break;
    case RegType::AttrOut: target = "oD" + n; break;
    case RegType::TexCrdOut: target = "oT" + n; break;
    case RegType::Output:
        if (!outputDcl_.count(dst.number))
            return Fail(st, dst, kAsmErrUndeclared, "output register o" + n + " written without dcl");
        target = "o" + n;
        break;
    case RegType::ColorOut: target = "oC" + n; break;
    case RegType::DepthOut: target = "oDepth"; break;
    default:
        return Fail(st, dst, kAsmErrDestination, "invalid destination register '" + dst.text + "'");
    }
    // Everything except r#, t#, a0 and p0 is a stage output.
    const bool isOutput = dst.type != RegType::Temp && dst.type != RegType::Texture && dst.type != RegType::Addr &&
                          dst.type != RegType::Predicate;
    // oC# and oDepth belong to pixel shaders and the other outputs to vertex shaders. A vertex
    // shader writing oC0, or a pixel shader writing oPos, matches here and fails.
    if (vs_ == (dst.type == RegType::ColorOut || dst.type == RegType::DepthOut) && isOutput)
        return Fail(st, dst, kAsmErrDestination, "invalid output register '" + dst.text + "' for this shader type");
    // The register is recorded even when a later check fails; that is harmless, because Run stops
    // on ok_.
    if (isOutput)
        written_.insert({dst.type, dst.number});
    // For crs, dst mask 0xF with allowed 0x7 gives 0x7, so w is dropped. sincos writing only .z
    // gives 0 and is an error.
    const int mask = dst.mask & allowedMask;
    if (mask == 0)
        return Fail(st, dst, kAsmErrDestination, "invalid write mask for '" + st.opcode + "'");
    // ldexp(1, shift) gives the scale: _x4 (shift 2) multiplies by 4.0 and _d2 (shift -1) by 0.5.
    if (st.shift != 0)
        value = "((" + value + ") * " + Float(std::ldexp(1.0, st.shift)) + ")";
    if (st.saturate)
        value = "clamp(" + value + ", 0.0, 1.0)";
    // mova rounds to nearest and mov floors, so 1.5 gives a0 = 2 with mova and 1 with mov.
    if (dst.type == RegType::Addr)
        value = st.opcode == "mova" ? "ivec4(floor(" + value + " + 0.5))" : "ivec4(floor(" + value + "))";
    // mix with a bvec4 takes the new value where the predicate is true and keeps the target's old
    // value elsewhere. That is why the target must already be declared and initialised.
    if (st.predicated) {
        std::string pred = "p0";
        if (st.predicate.hasSwizzle) {
            pred += ".";
            for (int k = 0; k < 4; ++k)
                pred.push_back(kComponents[st.predicate.swizzle[k]]);
        }
        if (st.predicate.notFlag)
            pred = "not(" + pred + ")";
        usesPredicate_ = true;
        value = "mix(" + target + ", " + value + ", " + pred + ")";
    }
    // A partial mask assigns the same components of the value, as in "r0.xy = (value).xy;".
    if (mask == 0xF)
        Emit(target + " = " + value + ";");
    else
        Emit(target + "." + MaskText(mask) + " = (" + value + ")." + MaskText(mask) + ";");
    return true;
}

// First pass: def, defi, defb and dcl hold for the whole shader wherever they stand.
bool Translator::Declarations()
{
    for (const Statement& st : parsed_.statements) {
        const auto& ops = st.operands;
        if (st.opcode == "def" || st.opcode == "defi") {
            // def wants c# and defi wants i#, each followed by four operands.
            if (ops.size() != 5 || ops[0].type != (st.opcode == "def" ? RegType::Const : RegType::ConstInt))
                return Fail(st, kAsmErrOperands, st.opcode + " takes a register and four values");
            std::array<double, 4> values{};
            for (int k = 0; k < 4; ++k) {
                // Non-finite literals are refused; Float would print them as text GLSL does not
                // accept as a number.
                if (ops[k + 1].type != RegType::Literal || !std::isfinite(ops[k + 1].value))
                    return Fail(st, ops[k + 1], kAsmErrOperands, "number expected, found '" + ops[k + 1].text + "'");
                values[k] = ops[k + 1].value;
            }
            if (st.opcode == "def")
                defs_[ops[0].number] = values;
            else
                defis_[ops[0].number] = {static_cast<int>(values[0]), static_cast<int>(values[1]),
                                         static_cast<int>(values[2]), static_cast<int>(values[3])};
        } else if (st.opcode == "defb") {
            if (ops.size() != 2 || ops[0].type != RegType::ConstBool || ops[1].type != RegType::Literal)
                return Fail(st, kAsmErrOperands, "defb takes a bool register and true or false");
            // Any nonzero literal counts as true.
            defbs_[ops[0].number] = ops[1].value != 0.0;
        } else if (st.opcode == "dcl") {
            if (ops.size() != 1)
                return Fail(st, kAsmErrOperands, "dcl takes one register");
            const Operand& r = ops[0];
            // Only the three sampler kinds are accepted; dcl_2d s0 marks stage 0 as a 2D sampler.
            if (r.type == RegType::Sampler) {
                const std::string& q = st.qualifier;
                if (q == "2d") samplerDcl_[r.number] = SamplerType::Texture2D;
                else if (q == "cube") samplerDcl_[r.number] = SamplerType::Cube;
                else if (q == "volume") samplerDcl_[r.number] = SamplerType::Volume;
                else return Fail(st, kAsmErrOperands, "sampler type expected in 'dcl_" + q + "'");
                continue;
            }
            // A semantic is needed when there is a usage suffix, for every vertex-shader register
            // (samplers have already continued), and for ps_3_0 inputs. vPos and vFace are skipped
            // because Reg handles them directly.
            if (!st.qualifier.empty() || (vs_ && r.type != RegType::Sampler) || (version_ >= 30 && !vs_ && r.type == RegType::Input)) {
                if (r.type == RegType::MiscPos || r.type == RegType::MiscFace)
                    continue;
                Semantic sem;
                if (st.qualifier.empty() || !ParseSemantic(st.qualifier, sem))
                    return Fail(st, kAsmErrOperands, "invalid usage in 'dcl_" + st.qualifier + "'");
                // Inputs take any stage's usage. o# only in vs_3_0; any other register with a
                // usage is an error.
                if (r.type == RegType::Input)
                    inputDcl_[r.number] = sem;
                else if (r.type == RegType::Output && vs_ && version_ >= 30)
                    outputDcl_[r.number] = sem;
                else
                    return Fail(st, r, kAsmErrOperands, "invalid register in dcl '" + r.text + "'");
            }
            // ps_2_0 "dcl t0" / "dcl v0" declare what the register already means.
        }
    }
    return ok_;
}

// Each opcode becomes a single vec4 expression. Write then applies the result modifiers, the
// predicate and the mask.
bool Translator::Arithmetic(const Statement& st)
{
    const auto& o = st.operands;
    const std::string& op = st.opcode;
    auto s = [&](int i) { return Src(st, o[i]); };
    auto sc = [&](int i) { return Scalar(st, o[i]); };
    auto splat = [](const std::string& scalar) { return "vec4(" + scalar + ")"; };

    // mova shares mov's expression; Write converts it to an integer when the target is a0.
    if (op == "mov" || op == "mova") return Write(st, s(1));
    if (op == "add") return Write(st, s(1) + " + " + s(2));
    if (op == "sub") return Write(st, s(1) + " - " + s(2));
    if (op == "mul") return Write(st, s(1) + " * " + s(2));
    if (op == "mad") return Write(st, s(1) + " * " + s(2) + " + " + s(3));
    // Dot products are splatted to all four components, so any write mask receives the scalar.
    if (op == "dp3") return Write(st, splat("dot((" + s(1) + ").xyz, (" + s(2) + ").xyz)"));
    if (op == "dp4") return Write(st, splat("dot(" + s(1) + ", " + s(2) + ")"));
    if (op == "min") return Write(st, "min(" + s(1) + ", " + s(2) + ")");
    if (op == "max") return Write(st, "max(" + s(1) + ", " + s(2) + ")");
    // The bvec4 comparison becomes 1.0 or 0.0 per component.
    if (op == "slt") return Write(st, "vec4(lessThan(" + s(1) + ", " + s(2) + "))");
    if (op == "sge") return Write(st, "vec4(greaterThanEqual(" + s(1) + ", " + s(2) + "))");
    if (op == "rcp") return Write(st, splat("1.0 / " + sc(1)));
    // The absolute value is taken before the square root, as in log, logp and pow below.
    if (op == "rsq") return Write(st, splat("inversesqrt(abs(" + sc(1) + "))"));
    if (op == "exp") return Write(st, splat("exp2(" + sc(1) + ")"));
    if (op == "log") return Write(st, splat("log2(abs(" + sc(1) + "))"));
    // Below 2.0, expp yields the four-part result (2^floor(x), fract(x), 2^x, 1). From 2.0 on, 2^x
    // is splatted.
    if (op == "expp") {
        const std::string x = sc(1);
        if (version_ < 20)
            return Write(st, "vec4(exp2(floor(" + x + ")), fract(" + x + "), exp2(" + x + "), 1.0)");
        return Write(st, splat("exp2(" + x + ")"));
    }
    // Below 2.0, logp yields (exponent, mantissa, log2|x|, 1), with the mantissa as |x| /
    // 2^floor(log2|x|). From 2.0 on, log2|x| is splatted.
    if (op == "logp") {
        const std::string x = "abs(" + sc(1) + ")";
        if (version_ < 20)
            return Write(st, "vec4(floor(log2(" + x + ")), " + x + " / exp2(floor(log2(" + x + "))), log2(" + x + "), 1.0)");
        return Write(st, splat("log2(" + x + ")"));
    }
    // The prefixed lit helper is added to the source only when usesLit_ is set.
    if (op == "lit") {
        usesLit_ = true;
        return Write(st, prefix_ + "lit(" + s(1) + ")");
    }
    // Result is (1, src0.y*src1.y, src0.z, src1.w).
    if (op == "dst") return Write(st, "vec4(1.0, (" + s(1) + ").y * (" + s(2) + ").y, (" + s(1) + ").z, (" + s(2) + ").w)");
    // mix(s3, s2, s1) is s1*s2 + (1-s1)*s3 per component: s1 = 0.25 gives a quarter of src1 and
    // three quarters of src2.
    if (op == "lrp") return Write(st, "mix(" + s(3) + ", " + s(2) + ", " + s(1) + ")");
    if (op == "frc") return Write(st, "fract(" + s(1) + ")");
    if (op == "abs") return Write(st, "abs(" + s(1) + ")");
    // The whole vector is scaled by one over the length of its xyz.
    if (op == "nrm") return Write(st, s(1) + " * inversesqrt(dot((" + s(1) + ").xyz, (" + s(1) + ").xyz))");
    if (op == "pow") return Write(st, splat("pow(abs(" + sc(1) + "), " + sc(2) + ")"));
    if (op == "crs") return Write(st, "vec4(cross((" + s(1) + ").xyz, (" + s(2) + ").xyz), 0.0)", 0x7);
    if (op == "sgn") return Write(st, "sign(" + s(1) + ")");
    // cos goes in x and sin in y, and the mask keeps only those two. Any extra operands the table
    // allows are not read.
    if (op == "sincos") return Write(st, "vec4(cos(" + sc(1) + "), sin(" + sc(1) + "), 0.0, 0.0)", 0x3);
    // Per component, src0 >= 0 picks src1 and otherwise src2. cnd below uses src0 > 0.5 instead.
    if (op == "cmp") return Write(st, "mix(" + s(3) + ", " + s(2) + ", greaterThanEqual(" + s(1) + ", vec4(0.0)))");
    if (op == "cnd") return Write(st, "mix(" + s(3) + ", " + s(2) + ", greaterThan(" + s(1) + ", vec4(0.5)))");
    // The third source is a scalar, taken like rcp's.
    if (op == "dp2add") return Write(st, splat("dot((" + s(1) + ").xy, (" + s(2) + ").xy) + " + sc(3)));
    if (op == "dsx") return Write(st, "dFdx(" + s(1) + ")");
    if (op == "dsy") return Write(st, "dFdy(" + s(1) + ")");
    // For m3x2, size 3 and rows 2 give x = dot(v.xyz, cN.xyz), y = dot(v.xyz, cN+1.xyz) and z = w
    // = 0.0, with the mask cut to 0x3.
    if (op[0] == 'm' && op.size() == 4 && op[2] == 'x') {
        // m4x4 and kin: one dot product per row register, rows consecutive from the second operand.
        const int size = op[1] - '0';
        const int rows = op[3] - '0';
        const std::string v = s(1);
        std::string e = "vec4(";
        for (int k = 0; k < 4; ++k) {
            if (k > 0)
                e += ", ";
            if (k >= rows)
                e += "0.0";
            else if (size == 4)
                e += "dot(" + v + ", " + Row(st, o[2], k) + ")";
            else
                e += "dot((" + v + ").xyz, (" + Row(st, o[2], k) + ").xyz)";
        }
        return Write(st, e + ")", (1 << rows) - 1);
    }
    return Fail(st, kAsmErrInstruction, "unknown instruction '" + op + "'");
}

// Covers texture sampling, kill and depth for every version. In ps_1_x the destination register
// number is also the texture stage.
bool Translator::Texture(const Statement& st)
{
    const auto& o = st.operands;
    const std::string& op = st.opcode;
    // The stage used by the ps_1_x paths below; the ps_2_0 path reads its sampler from operand 2
    // instead.
    const int stage = o.empty() ? 0 : o[0].number;

    // Up to ps_1_4, a t# operand tests the texture coordinate's xyz. Other cases test the
    // register's masked components. Mask 0x3 on r0 gives "if ((r0).x < 0.0 || (r0).y < 0.0)
    // discard;".
    if (op == "texkill") {
        const Operand& r = o[0];
        std::string value;
        int mask = r.hasMask ? r.mask : 0xF;
        if (version_ <= 14 && r.type == RegType::Texture) {
            value = TexCoord(r.number);
            mask = 0x7;
        } else {
            value = Reg(st, r);
        }
        std::string test;
        for (int k = 0; k < 4; ++k) {
            if (mask & (1 << k))
                test += std::string(test.empty() ? "" : " || ") + "(" + value + ")." + kComponents[k] + " < 0.0";
        }
        Emit("if (" + test + ") discard;");
        return true;
    }
    // oDepth gets r.x / r.y clamped to [0, 1], or 1.0 when r.y is zero. It is written directly and
    // recorded so that Run declares oDepth.
    if (op == "texdepth") {
        temps_.insert(o[0].number);
        writesDepth_ = true;
        const std::string r = "r" + std::to_string(o[0].number);
        Emit("oDepth = vec4(clamp(" + r + ".y == 0.0 ? 1.0 : " + r + ".x / " + r + ".y, 0.0, 1.0));");
        written_.insert({RegType::DepthOut, 0});
        return true;
    }
    // ps_2_0 and later, and vs_3_0: operand 2 names the sampler, and in these versions it must be
    // declared.
    if (version_ >= 20 || (vs_ && version_ >= 30)) {
        // texld dst, coord, sN and its variants.
        if (o.size() < 3 || o[2].type != RegType::Sampler)
            return Fail(st, kAsmErrOperands, op + " takes a destination, coordinates and a sampler");
        const int s = o[2].number;
        if (version_ >= 20 && !samplerDcl_.count(s))
            return Fail(st, o[2], kAsmErrUndeclared, "sampler s" + std::to_string(s) + " used without dcl");
        // The coordinate expression c is used twice in texldb, texldl and texldp.
        const std::string c = Src(st, o[1]);
        if (op == "texld") return Write(st, Sample(s, c));
        // texldb passes coordinate w as the LOD bias; texldl below passes it as an explicit LOD.
        if (op == "texldb") return Write(st, Sample(s, c, "texture", ", (" + c + ").w"));
        if (op == "texldl") return Write(st, Sample(s, c, "textureLod", ", (" + c + ").w"));
        // texldp divides the coordinates by w before the lookup. It records the sampler itself
        // because it does not go through Sample.
        if (op == "texldp") {
            usedSamplers_.insert(s);
            const char* sw = StageType(s) == SamplerType::Texture2D ? ".xy" : ".xyz";
            return Write(st, "texture(" + prefix_ + "s" + std::to_string(s) + ", (" + c + ")" + sw + " / (" + c + ").w)");
        }
        // The gradients come from operands 3 and 4, cut to the same width as the coordinates.
        if (op == "texldd") {
            const char* sw = StageType(s) == SamplerType::Texture2D ? ".xy" : ".xyz";
            return Write(st, Sample(s, c, "textureGrad", ", (" + Src(st, o[3]) + ")" + sw + ", (" + Src(st, o[4]) + ")" + sw));
        }
    }
    // ps_1_4: texld r#, src samples the stage numbered by the destination register.
    if (version_ == 14) {
        if (op == "texld") {
            if (o[0].type != RegType::Temp)
                return Fail(st, o[0], kAsmErrDestination, "texld writes a temporary register");
            return Write(st, Sample(stage, Src(st, o[1])));
        }
        if (op == "texcrd") return Write(st, Src(st, o[1]));
        // The result is (a.x + m.x*b.x + m.z*b.y, a.y + m.y*b.x + m.w*b.y) from the stage's
        // matrix, with zw left out by the mask.
        if (op == "bem") {
            usesBump_ = true;
            const std::string a = Src(st, o[1]), b = Src(st, o[2]);
            const std::string m = "ps_BumpEnvMat[" + std::to_string(stage) + "]";
            return Write(st, "vec4((" + a + ").x + " + m + ".x * (" + b + ").x + " + m + ".z * (" + b + ").y, (" + a +
                                 ").y + " + m + ".y * (" + b + ").x + " + m + ".w * (" + b + ").y, 0.0, 0.0)",
                         0x3);
        }
        return Fail(st, kAsmErrInstruction, "instruction '" + op + "' is not supported by ps_1_4");
    }
    // ps_1_1 - ps_1_3: the destination t# names the stage, its coordinates and its result.
    if (o[0].type != RegType::Texture)
        return Fail(st, o[0], kAsmErrDestination, op + " writes a texture register");
    // ps_1_0 to 1_3: the instruction's own coordinates come from TEXCOORD of its stage.
    const std::string tc = TexCoord(stage);
    // The source must be a lower-numbered t# than the destination: texbem t1, t0 reads, while
    // texbem t1, t1 fails.
    auto source = [&]() {
        if (o[1].type != RegType::Texture || o[1].number >= stage) {
            Fail(st, o[1], kAsmErrOperands, "source must be an earlier texture register");
            return std::string("vec4(0.0)");
        }
        return Src(st, o[1]);
    };
    const std::string n = std::to_string(stage);
    if (op == "tex") return Write(st, Sample(stage, tc));
    // Clamps the coordinate's xyz to [0, 1] and sets w to 1.
    if (op == "texcoord") return Write(st, "clamp(vec4((" + tc + ").xyz, 1.0), 0.0, 1.0)");
    // The coordinates are perturbed by the 2x2 matrix times the source's xy, in the same layout as
    // bem.
    if (op == "texbem" || op == "texbeml") {
        usesBump_ = true;
        const std::string d = source();
        const std::string m = "ps_BumpEnvMat[" + n + "]";
        const std::string coord = "vec4((" + tc + ").x + " + m + ".x * (" + d + ").x + " + m + ".z * (" + d + ").y, (" +
                                  tc + ").y + " + m + ".y * (" + d + ").x + " + m + ".w * (" + d + ").y, 0.0, 0.0)";
        if (op == "texbem")
            return Write(st, Sample(stage, coord));
        // texbeml also scales rgb by clamp(d.z * lum.x + lum.y, 0, 1) and leaves alpha unchanged.
        const std::string l = "ps_BumpEnvLum[" + n + "]";
        return Write(st, Sample(stage, coord) + " * vec4(vec3(clamp((" + d + ").z * " + l + ".x + " + l + ".y, 0.0, 1.0)), 1.0)");
    }
    // texreg2ar samples at (src.w, src.x); texreg2gb below samples at (src.y, src.z).
    if (op == "texreg2ar") { const std::string d = source(); return Write(st, Sample(stage, "vec4((" + d + ").w, (" + d + ").x, 0.0, 0.0)")); }
    if (op == "texreg2gb") { const std::string d = source(); return Write(st, Sample(stage, "vec4((" + d + ").y, (" + d + ").z, 0.0, 0.0)")); }
    if (op == "texreg2rgb") return Write(st, Sample(stage, source()));
    // texdp3 splats the dot product; texdp3tex uses it as a 1D-style coordinate.
    if (op == "texdp3" || op == "texdp3tex") {
        const std::string d = "dot((" + tc + ").xyz, (" + source() + ").xyz)";
        return Write(st, op == "texdp3" ? "vec4(" + d + ")" : Sample(stage, "vec4(" + d + ", 0.0, 0.0, 0.0)"));
    }
    // Covers the texm3x2 and texm3x3 families, which share the texm vector declared by Run.
    if (op.rfind("texm3x", 0) == 0) {
        usesMatrixTemp_ = true;
        // Character 6 is the row count of the family; the rest after "texm3x2" or "texm3x3" picks
        // the variant.
        const bool two = op[6] == '2';
        const std::string tail = op.substr(7);
        const std::string d = source();
        // Each row shifts the dot products gathered so far one place left, so the last row
        // leaves (u, v) in texm.yz or (u, v, w) in texm.xyz.
        if (tail == "pad") {
            // For pad, pad, tex on t1, t2, t3, texm becomes (0, 0, d1), then (0, d1, d2), then
            // (d1, d2, d3).
            Emit("texm.xyz = vec3(texm.yz, dot((" + tc + ").xyz, (" + d + ").xyz));");
            return true;
        }
        Emit("texm.xyz = vec3(texm.yz, dot((" + tc + ").xyz, (" + d + ").xyz));");
        // The 3x2 variants use the last two dot products in yz. Only texm3x2tex is translated.
        if (two) {
            if (tail == "tex")
                return Write(st, Sample(stage, "vec4(texm.yz, 0.0, 0.0)"));
            return Fail(st, kAsmErrUnsupported, "instruction '" + op + "' is not supported");
        }
        // Plain texm3x3 returns the three dot products, with w = 1.
        if (tail.empty())
            return Write(st, "vec4(texm, 1.0)");
        forcedCube_.insert(stage);
        if (tail == "tex")
            return Write(st, Sample(stage, "vec4(texm, 0.0)"));
        std::string eye;
        if (tail == "spec") {
            if (o[2].type != RegType::Const)
                return Fail(st, o[2], kAsmErrOperands, "texm3x3spec takes the eye vector from a constant");
            eye = "(" + Src(st, o[2]) + ").xyz";
        } else if (tail == "vspec") {
            if (stage < 2)
                return Fail(st, kAsmErrOperands, "texm3x3vspec needs two texm3x3pad rows before it");
            // texm3x3vspec takes the eye vector from the w components of the three rows'
            // coordinates.
            eye = "vec3((" + TexCoord(stage - 2) + ").w, (" + TexCoord(stage - 1) + ").w, (" + tc + ").w)";
        } else {
            return Fail(st, kAsmErrInstruction, "unknown instruction '" + op + "'");
        }
        // Samples along the reflection of the eye vector E about normal N = texm: 2*N*(N.E)/(N.N)
        // - E.
        return Write(st, Sample(stage, "vec4(2.0 * texm * dot(texm, " + eye + ") / dot(texm, texm) - " + eye + ", 0.0)"));
    }
    return Fail(st, kAsmErrInstruction, "unknown instruction '" + op + "'");
}

// Opens and closes GLSL blocks with flowStack_ tracking nesting, and handles calls, labels, ret
// and setp.
bool Translator::Flow(const Statement& st)
{
    const auto& o = st.operands;
    const std::string& op = st.opcode;
    auto open = [&](const std::string& line, const char* kind) {
        Emit(line + " {");
        ++indent_;
        flowStack_.push_back(kind);
        return true;
    };
    // Only the innermost block may close, and only if it is one of the listed kinds; endif after
    // rep therefore fails.
    auto close = [&](std::initializer_list<const char*> kinds) {
        if (flowStack_.empty() || std::find_if(kinds.begin(), kinds.end(), [&](const char* k) {
                                      return flowStack_.back() == k;
                                  }) == kinds.end())
            return Fail(st, kAsmErrFlow, "'" + op + "' without its opening instruction");
        flowStack_.pop_back();
        --indent_;
        return true;
    };
    // Compares two scalar operands with the qualifier's operator, for example "((r0).x > (c1).x)".
    auto compare = [&]() {
        std::string text = "(";
        text += Scalar(st, o[0]);
        text += ' ';
        text += Comparison(st.qualifier);
        text += ' ';
        text += Scalar(st, o[1]);
        text += ')';
        return text;
    };
    if (op == "if") {
        if (!st.qualifier.empty()) {
            if (o.size() != 2)
                return Fail(st, kAsmErrOperands, "if_" + st.qualifier + " takes two operands");
            return open("if " + compare(), "if");
        }
        // The unqualified if takes a b# or p0 component, negated by '!'.
        return open("if (" + BoolReg(st, o[0]) + ")", "if");
    }
    // else closes the if and reopens as "else", so endif accepts either kind while a second else
    // fails.
    if (op == "else") {
        if (!close({"if"}))
            return false;
        Emit("} else {");
        ++indent_;
        flowStack_.push_back("else");
        return true;
    }
    if (op == "endif") {
        if (!close({"if", "else"}))
            return false;
        Emit("}");
        return true;
    }
    if (op == "rep") {
        if (o[0].type != RegType::ConstInt)
            return Fail(st, o[0], kAsmErrOperands, "rep takes an integer register");
        // The counter runs i.x times; a def'd i0 of (4,0,0,0) gives four passes.
        const std::string k = "rep" + std::to_string(loopCounter_++);
        return open("for (int " + k + " = 0; " + k + " < " + IntReg(o[0]) + ".x; ++" + k + ")", "rep");
    }
    // i.x gives the count, i.y the start of aL and i.z its step: (3, 0, 2) runs with aL = 0, 2, 4.
    if (op == "loop") {
        if (o[0].type != RegType::Loop || o[1].type != RegType::ConstInt)
            return Fail(st, kAsmErrOperands, "loop takes aL and an integer register");
        const std::string k = "loop" + std::to_string(loopCounter_++);
        const std::string i = IntReg(o[1]);
        return open("for (int " + k + " = 0, aL = " + i + ".y; " + k + " < " + i + ".x; ++" + k + ", aL += " + i + ".z)",
                    "loop");
    }
    if (op == "endrep" || op == "endloop") {
        if (!close({op == "endrep" ? "rep" : "loop"}))
            return false;
        Emit("}");
        return true;
    }
    // Any enclosing rep or loop is accepted, not only the innermost block.
    if (op == "break" || op == "breakp") {
        if (std::find_if(flowStack_.begin(), flowStack_.end(), [](const std::string& k) {
                return k == "rep" || k == "loop";
            }) == flowStack_.end())
            return Fail(st, kAsmErrFlow, "break outside a loop");
        if (!st.qualifier.empty() && o.size() != 2)
            return Fail(st, kAsmErrOperands, "break_" + st.qualifier + " takes two operands");
        if (op == "breakp")
            Emit("if (" + BoolReg(st, o[0]) + ") break;");
        else if (!st.qualifier.empty())
            Emit("if " + compare() + " break;");
        else
            Emit("break;");
        return true;
    }
    // The subroutine is emitted under a prefixed name, so a call can come before its label.
    if (op == "call" || op == "callnz") {
        if (o[0].type != RegType::Label)
            return Fail(st, o[0], kAsmErrOperands, "label expected");
        calledLabels_.insert(o[0].number);
        const std::string call = prefix_ + "l" + std::to_string(o[0].number) + "();";
        if (op == "call")
            Emit(call);
        else
            Emit("if (" + BoolReg(st, o[1]) + ") " + call);
        return true;
    }
    // The first label ends main. From then on every statement goes into that label's subroutine
    // until the next label.
    if (op == "label") {
        if (!flowStack_.empty())
            return Fail(st, kAsmErrFlow, "label inside a block");
        if (o[0].type != RegType::Label)
            return Fail(st, o[0], kAsmErrOperands, "label expected");
        mainEnded_ = true;
        currentLabel_ = o[0].number;
        if (subs_.count(currentLabel_))
            return Fail(st, kAsmErrFlow, "label l" + std::to_string(currentLabel_) + " defined twice");
        body_ = &subs_[currentLabel_];
        indent_ = 1;
        return true;
    }
    // A top-level ret in main ends the main program; later non-label statements fail. Elsewhere it
    // returns from shader_main or the subroutine, and Run's epilogue still runs after shader_main.
    if (op == "ret") {
        if (flowStack_.empty() && currentLabel_ < 0) {
            mainEnded_ = true;
            return true;
        }
        Emit("return;");
        return true;
    }
    // Writes only the masked components of p0: setp_gt p0.x, r0, r1 sets p0.x to r0.x > r1.x.
    if (op == "setp") {
        if (o[0].type != RegType::Predicate)
            return Fail(st, o[0], kAsmErrDestination, "setp writes p0");
        const int mask = o[0].mask;
        usesPredicate_ = true;
        const std::string cmp = VectorComparison(st.qualifier) + "(" + Src(st, o[1]) + ", " + Src(st, o[2]) + ")";
        if (mask == 0xF)
            Emit("p0 = " + cmp + ";");
        else
            Emit("p0." + MaskText(mask) + " = " + cmp + "." + MaskText(mask) + ";");
        return true;
    }
    return Fail(st, kAsmErrInstruction, "unknown instruction '" + op + "'");
}

// Checks in order: the opcode is known, the stage and version are in range, and the operand count
// fits. Then declarations, which Declarations already handled, are skipped; the main end,
// predicated flow and literal operands are checked; and the statement is dispatched.
bool Translator::Statement_(const Statement& st)
{
    const OpInfo* info = nullptr;
    for (const OpInfo& candidate : kOps) {
        if (st.opcode == candidate.name) {
            info = &candidate;
            break;
        }
    }
    if (!info)
        return Fail(st, kAsmErrInstruction, "unknown instruction '" + st.opcode + "'");
    const int min = vs_ ? info->vsMin : info->psMin;
    const int max = vs_ ? info->vsMax : info->psMax;
    if (min == 0 || version_ < min || version_ > max)
        return Fail(st, kAsmErrInstruction, "instruction '" + st.opcode + "' is not supported in this shader version");
    const int count = static_cast<int>(st.operands.size());
    int minOps = info->minOperands, maxOps = info->maxOperands;
    // texld has two operands in ps_1_4 and three elsewhere, whatever the table says.
    if (st.opcode == "texld") {
        minOps = maxOps = version_ == 14 ? 2 : 3;
    }
    if (count < minOps || count > maxOps)
        return Fail(st, kAsmErrOperands, "wrong number of operands for '" + st.opcode + "'");
    if (st.opcode == "def" || st.opcode == "defi" || st.opcode == "defb" || st.opcode == "dcl" ||
        st.opcode == "nop" || st.opcode == "phase")
        return true;
    // Only labels, or statements under a label, may follow the end of the main program.
    if (mainEnded_ && st.opcode != "label" && currentLabel_ < 0)
        return Fail(st, kAsmErrFlow, "instruction after the end of the main program");
    if (st.predicated && st.opcode != "setp" && (st.opcode == "if" || st.opcode == "rep" || st.opcode == "loop"))
        return Fail(st, kAsmErrFlow, "flow control cannot be predicated");
    // Only def may carry numbers; defi and defb have returned above.
    for (const Operand& op : st.operands) {
        if (op.type == RegType::Literal && st.opcode != "def")
            return Fail(st, op, kAsmErrOperands, "register expected, found '" + op.text + "'");
    }
    static const char* kFlow[] = {"if", "else", "endif", "rep", "endrep", "loop", "endloop", "break",
                                  "breakp", "call", "callnz", "label", "ret", "setp"};
    if (std::find_if(std::begin(kFlow), std::end(kFlow), [&](const char* f) { return st.opcode == f; }) != std::end(kFlow))
        return Flow(st);
    // Every opcode starting with "tex" (texkill, texld, texm3x3, ...) plus bem is sampling or
    // texture work.
    if (st.opcode.rfind("tex", 0) == 0 || st.opcode == "bem")
        return Texture(st);
    return Arithmetic(st);
}

// Stops early only if Declarations failed. Otherwise every statement is translated so that all
// errors are reported, and GLSL is built only when none occurred.
bool Translator::Run(CompiledShader& out)
{
    if (!Declarations())
        return false;
    for (const Statement& st : parsed_.statements)
        Statement_(st);
    // An unclosed block is reported at the last statement's line, naming the closer of the
    // innermost open block.
    if (ok_ && !flowStack_.empty())
        Fail(parsed_.statements.empty() ? 1 : parsed_.statements.back().line, 1, kAsmErrFlow,
             "missing '" + std::string(flowStack_.back() == "rep" ? "endrep" : flowStack_.back() == "loop" ? "endloop" : "endif") + "'");
    for (int label : calledLabels_) {
        if (!subs_.count(label))
            Fail(1, 1, kAsmErrFlow, "label l" + std::to_string(label) + " is called but never defined");
    }
    // Declared samplers get a uniform and a constant entry even when nothing samples them.
    for (const auto& [stage, type] : samplerDcl_)
        usedSamplers_.insert(stage);
    if (!ok_)
        return false;

    out.stage = parsed_.stage;
    out.major = static_cast<unsigned>(version_ / 10);
    // 2_x is stored as 21 but reported as 2.0, while 1_4 reports minor 4.
    out.minor = static_cast<unsigned>(version_ % 10 == 1 && version_ >= 20 ? 0 : version_ % 10);
    out.blockName = detail::BlockName(parsed_.stage);
    out.blockSize = kRegisterFileSize;
    out.usesBumpEnv = usesBump_;

    // The std140 block mirrors the register file: 256 float, 16 integer and 16 boolean registers,
    // under the stage's block name.
    std::string g = "#version 330\n\n";
    g += "layout(std140) uniform " + out.blockName + "\n{\n    vec4 c[256];\n    ivec4 i[16];\n    uvec4 b[16];\n} " +
         prefix_ + "c;\n\n";
    if (usesBump_)
        g += "uniform vec4 ps_BumpEnvMat[8];\nuniform vec4 ps_BumpEnvLum[8];\n";
    // Each sampler is declared with the GLSL type matching StageType and is listed under its s#
    // name.
    for (int s : usedSamplers_) {
        const SamplerType type = StageType(s);
        const char* glslType = type == SamplerType::Cube ? "samplerCube" : type == SamplerType::Volume ? "sampler3D" : "sampler2D";
        const std::string name = prefix_ + "s" + std::to_string(s);
        g += std::string("uniform ") + glslType + " " + name + ";\n";
        out.constants.push_back({"s" + std::to_string(s), RegisterSet::Sampler, static_cast<unsigned>(s), 1, type, name});
    }
    // Vertex inputs take the location equal to their register number; pixel inputs are varyings
    // with location -1.
    if (vs_) {
        for (const auto& [reg, sem] : inputDcl_) {
            g += "layout(location = " + std::to_string(reg) + ") in vec4 v" + std::to_string(reg) + ";\n";
            out.inputs.push_back({sem, reg, "v" + std::to_string(reg)});
        }
    } else {
        for (const auto& [name, sem] : varyingsIn_) {
            g += "in vec4 " + name + ";\n";
            out.inputs.push_back({sem, -1, name});
        }
    }

    // Outputs and the epilogue that hands them on.
    std::string epilogue;
    std::string globals;
    // Each output register becomes a zeroed global. Position 0 and point size go to the builtins;
    // the rest become varyings, with fog packed into x and colours clamped below 3.0.
    auto vsOut = [&](const std::string& reg, Semantic sem) {
        globals += "vec4 " + reg + " = vec4(0.0);\n";
        if (sem.usage == Usage::Position && sem.index == 0) {
            epilogue += "    gl_Position = " + reg + ";\n";
            out.outputs.push_back({sem, -1, "gl_Position"});
        } else if (sem.usage == Usage::PSize) {
            epilogue += "    gl_PointSize = " + reg + ".x;\n";
            out.outputs.push_back({sem, -1, "gl_PointSize"});
        } else {
            const std::string name = VaryingName(sem);
            g += "out vec4 " + name + ";\n";
            std::string value = reg;
            if (sem.usage == Usage::Fog)
                value = "vec4(" + reg + ".x, 0.0, 0.0, 1.0)";
            if (sem.usage == Usage::Color && version_ < 30)
                value = "clamp(" + reg + ", 0.0, 1.0)";
            epilogue += "    " + name + " = " + value + ";\n";
            out.outputs.push_back({sem, -1, name});
        }
    };
    if (vs_) {
        // Vertex shaders below 3.0 must write oPos; vs_3_0 declares its position through dcl
        // instead.
        if (version_ < 30 && !written_.count({RegType::RastPos, 0}))
            return Fail(1, 1, kAsmErrDestination, "vertex shader does not write oPos");
        for (const auto& [type, reg] : written_) {
            const unsigned n = static_cast<unsigned>(reg);
            switch (type) {
            case RegType::RastPos: vsOut("oPos", {Usage::Position, 0}); break;
            case RegType::RastFog: vsOut("oFog", {Usage::Fog, 0}); break;
            case RegType::RastPts: vsOut("oPts", {Usage::PSize, 0}); break;
            case RegType::AttrOut: vsOut("oD" + std::to_string(n), {Usage::Color, n}); break;
            case RegType::TexCrdOut: vsOut("oT" + std::to_string(n), {Usage::TexCoord, n}); break;
            case RegType::Output: vsOut("o" + std::to_string(n), outputDcl_[reg]); break;
            default: break;
            }
        }
    } else {
        bool anyColor = false;
        // Below ps_2_0, r0 is the colour result, so it is always declared and its clamped value
        // goes to location 0.
        if (version_ < 20) {
            temps_.insert(0);
            g += "layout(location = 0) out vec4 out_COLOR0;\n";
            epilogue += "    out_COLOR0 = clamp(r0, 0.0, 1.0);\n";
            out.outputs.push_back({{Usage::Color, 0}, 0, "out_COLOR0"});
            anyColor = true;
        }
        // Each oC# goes to the output location of its number; oDepth goes to gl_FragDepth.x.
        for (const auto& [type, reg] : written_) {
            if (type == RegType::ColorOut) {
                const std::string n = std::to_string(reg);
                globals += "vec4 oC" + n + " = vec4(0.0);\n";
                g += "layout(location = " + n + ") out vec4 out_COLOR" + n + ";\n";
                epilogue += "    out_COLOR" + n + " = oC" + n + ";\n";
                out.outputs.push_back({{Usage::Color, static_cast<unsigned>(reg)}, reg, "out_COLOR" + n});
                anyColor = true;
            } else if (type == RegType::DepthOut) {
                globals += "vec4 oDepth = vec4(0.0);\n";
                epilogue += "    gl_FragDepth = oDepth.x;\n";
                out.outputs.push_back({{Usage::Depth, 0}, -1, "gl_FragDepth"});
            }
        }
        // A pixel shader must write some colour. Shaders below 2.0 always pass, through r0.
        if (!anyColor)
            return Fail(1, 1, kAsmErrDestination, "pixel shader does not write a colour output");
    }
    g += "\n";

    for (const auto& [reg, v] : defs_)
        g += "const vec4 dc" + std::to_string(reg) + " = vec4(" + Float(v[0]) + ", " + Float(v[1]) + ", " +
             Float(v[2]) + ", " + Float(v[3]) + ");\n";
    for (const auto& [reg, v] : defis_)
        g += "const ivec4 di" + std::to_string(reg) + " = ivec4(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) +
             ", " + std::to_string(v[2]) + ", " + std::to_string(v[3]) + ");\n";
    for (const auto& [reg, v] : defbs_)
        g += "const bool db" + std::to_string(reg) + " = " + (v ? "true" : "false") + ";\n";
    // Temporaries and ps_1_x t# registers are zeroed globals, so reading one before writing it
    // gives 0.
    for (int r : temps_)
        g += "vec4 r" + std::to_string(r) + " = vec4(0.0);\n";
    for (int t : texRegs_)
        g += "vec4 t" + std::to_string(t) + " = vec4(0.0);\n";
    if (usesAddr_)
        g += "ivec4 a0 = ivec4(0);\n";
    if (usesPredicate_)
        g += "bvec4 p0 = bvec4(false);\n";
    if (usesMatrixTemp_)
        g += "vec3 texm = vec3(0.0);\n";
    g += globals + "\n";

    // Relative reads outside 0..255 return zero: a0.x = -1 with offset 0 reads vec4(0.0).
    if (relative_)
        g += "vec4 " + prefix_ + "rc(int n)\n{\n    return n >= 0 && n < 256 ? " + prefix_ + "c.c[n] : vec4(0.0);\n}\n\n";
    // lit gives (1, max(x,0), y^w, 1), with the power only when x > 0 and y > 0 and w clamped to
    // ±128.
    if (usesLit_)
        g += "vec4 " + prefix_ + "lit(vec4 s)\n{\n    float d = max(s.x, 0.0);\n"
             "    float sp = s.x > 0.0 && s.y > 0.0 ? pow(s.y, clamp(s.w, -128.0, 128.0)) : 0.0;\n"
             "    return vec4(1.0, d, sp, 1.0);\n}\n\n";
    // Forward declarations let main and the subroutines call one another in any order.
    for (const auto& [label, body] : subs_)
        g += "void " + prefix_ + "l" + std::to_string(label) + "();\n";
    g += "\nvoid shader_main()\n{\n" + mainBody_ + "}\n\n";
    for (const auto& [label, body] : subs_)
        g += "void " + prefix_ + "l" + std::to_string(label) + "()\n{\n" + body + "}\n\n";
    // main runs the translated body, then the epilogue copies the output registers to GLSL
    // outputs.
    g += "void main()\n{\n    shader_main();\n" + epilogue + "}\n";
    out.glsl = std::move(g);

    for (int c : usedConsts_)
        out.constants.push_back({"c" + std::to_string(c), RegisterSet::Float4, static_cast<unsigned>(c), 1, {}, {}});
    // A relative read may touch any float register, so the whole range is listed as one entry
    // named c.
    if (relative_)
        out.constants.push_back({"c", RegisterSet::Float4, 0, kFloatRegisterCount, {}, {}});
    for (int i : usedInts_)
        out.constants.push_back({"i" + std::to_string(i), RegisterSet::Int4, static_cast<unsigned>(i), 1, {}, {}});
    for (int b : usedBools_)
        out.constants.push_back({"b" + std::to_string(b), RegisterSet::Bool, static_cast<unsigned>(b), 1, {}, {}});
    // Sorted by register set and then index; stable, so entries with the same key keep their
    // order.
    std::stable_sort(out.constants.begin(), out.constants.end(), [](const ConstantDesc& a, const ConstantDesc& b) {
        return a.set != b.set ? a.set < b.set : a.registerIndex < b.registerIndex;
    });
    return true;
}

}  // namespace

// Parse errors leave result.shader empty with the text in result.errors; translation errors are
// appended to the same string.
CompileResult AssembleShader(std::string_view source, std::string_view fileName, const AssembleOptions& options)
{
    CompileResult result;
    ParsedShader parsed;
    if (!detail::ParseAssembly(source, fileName, parsed, result.errors))
        return result;
    auto shader = std::make_shared<CompiledShader>();
    Translator translator(parsed, fileName, options, result.errors);
    if (!translator.Run(*shader))
        return result;
    result.shader = std::move(shader);
    return result;
}

}  // namespace platform::shadercompiler
