#pragma once
// Reader of Direct3D 9 shader assembly: the version token, then one statement a line, each an
// optional co-issue '+', an optional predicate, an opcode with its modifiers and the operands.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::shadercompiler::detail {

enum class RegType {
    Temp,       // r#
    Input,      // v#
    Const,      // c#
    Addr,       // a0
    Texture,    // t#
    RastPos,    // oPos
    RastFog,    // oFog
    RastPts,    // oPts
    AttrOut,    // oD#
    TexCrdOut,  // oT#
    Output,     // o# (vs_3_0)
    ConstInt,   // i#
    ConstBool,  // b#
    Loop,       // aL
    Sampler,    // s#
    ColorOut,   // oC#
    DepthOut,   // oDepth
    Predicate,  // p0
    MiscPos,    // vPos
    MiscFace,   // vFace
    Label,      // l#
    Literal,    // a number (def operands)
};

struct Operand {
    RegType type = RegType::Temp;
    int number = 0;
    // Relative addressing c[a0.x + n] / cn[aL]: the index register's GLSL expression.
    bool relative = false;
    std::string relativeIndex;
    int swizzle[4] = {0, 1, 2, 3};
    bool hasSwizzle = false;
    int mask = 0xF;
    bool hasMask = false;
    bool negate = false, absolute = false, bias = false, bx2 = false, x2 = false, complement = false;
    bool divideZ = false, divideW = false;
    bool notFlag = false;  // "!b0" / "!p0"
    double value = 0.0;    // literals
    std::string text;
    int column = 1;
};

struct Statement {
    std::string opcode;    // "mad", "dcl", "if", "texld", ...
    std::string qualifier; // dcl usage or sampler type, comparison of if/break/setp
    bool saturate = false;
    int shift = 0;         // _x2 +1, _x4 +2, _x8 +3, _d2 -1, _d4 -2, _d8 -3
    bool coissue = false;
    bool predicated = false;
    Operand predicate;
    std::vector<Operand> operands;
    int line = 1;
    int column = 1;
};

struct ParsedShader {
    ShaderStage stage = ShaderStage::Vertex;
    int version = 0;  // major * 10 + minor; 2_x counts as 21
    std::vector<Statement> statements;
};

// False with errors in the Direct3D form when the text does not read.
bool ParseAssembly(std::string_view source, std::string_view fileName, ParsedShader& out, std::string& errors);

}  // namespace platform::shadercompiler::detail
