/*
 * Parses effect XML with pugixml and walks it top-down: each top-level Effect element, then its
 * Name, Condition and Technique children, then each Technique's Passes, then the state, transform,
 * constant and shader elements of each pass. The current effect, technique, pass and pass index
 * are kept as members. Technique and pass are built in place and copied into their parent only
 * when finished. A Disabled child, or a shader-loading exception, ends the element before that
 * copy. Shader constants advance per-pass vertex and pixel register counters and record
 * declarations that later go in front of HLSL code.
 */
#include "Graphics/EffectXmlReader.h"

#include "Graphics/EffectReaderText.h"
#include "platform/d3dx9/EffectVocabulary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

// A first vsnprintf on a copy of the arguments measures the text, since a va_list cannot be reused
// once consumed. The second writes into a string of exactly that size; the +1 covers the
// terminator at data()[size()], which std::string provides. A format error, which gives a negative
// length, or empty output gives an empty string.
std::string FormatMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

std::string GetElementText(const pugi::xml_node& element)
{
    const pugi::xml_node first = element.first_child();
    if (first && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        return first.value();
    return {};
}

bool ParseVariableReference(const char* text, std::string& name)
{
    // Example: "variable:Time" gives the name "Time", and "Variable:" alone succeeds with an empty
    // name.
    if (!text || std::strlen(text) < 9 || strncasecmp(text, "Variable:", 9) != 0)
        return false;
    name = text + 9;
    return true;
}

ConstantKind ParseConstantType(const char* text, std::string& expected)
{
    static const std::pair<const char*, ConstantKind> kTypes[] = {
        {"Float4", ConstantKind::Float4}, {"Matrix", ConstantKind::Matrix},
        {"MatrixArray", ConstantKind::MatrixArray}, {"MatrixArray4x3", ConstantKind::MatrixArray4x3},
        {"Float4Array", ConstantKind::Float4Array}};
    // The whole word must match, ignoring case, so "matrixarray" picks MatrixArray, not Matrix.
    if (text)
        for (const auto& [word, kind] : kTypes)
            if (strcasecmp(text, word) == 0)
                return kind;
    // Callers detect a miss only by a non-empty expected; the Float4 returned then carries no
    // meaning.
    expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    return ConstantKind::Float4;
}

EffectXmlReader::EffectXmlReader(IDirect3DDevice9* device) : m_pDevice(device) {}

EffectXmlReader::~EffectXmlReader() = default;

bool EffectXmlReader::ReadEffect(const char* text, size_t length, Effect& effect)
{
    // The target effect and the message list are reset on each call, so messages describe only the
    // latest read.
    m_pEffect = &effect;
    m_Messages.clear();
    pugi::xml_document document;
    // A null text is read as an empty buffer of length 0.
    const pugi::xml_parse_result result =
        document.load_buffer(text ? text : "", text ? length : 0, pugi::parse_default, pugi::encoding_auto);
    if (!result) {
        // Whatever was parsed before the error is still read.
        const TextPosition at = PositionOf(text, length, static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)));
        AddMessage(FormatMessage("Error: XML parse error: %s at line %zu, column %zu\n", result.description(),
                                 at.line, at.column));
    }
    // The result says only whether an Effect element was seen, not whether it was read without
    // messages.
    return ReadDocument(document);
}

bool EffectXmlReader::ReadDocument(const pugi::xml_document& document)
{
    bool read = false;
    // Only top-level elements count, and several Effect elements all read into the same effect.
    // The call stands before || so it still runs once read is true.
    for (const pugi::xml_node& child : document.children())
        if (child.type() == pugi::node_element && NameIs(child, "Effect"))
            read = ReadEffectElement(child) || read;
    return read;
}

bool EffectXmlReader::ReadEffectElement(const pugi::xml_node& element)
{
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (NameIs(child, "Name"))
            m_pEffect->SetName(GetElementText(child));
        else if (NameIs(child, "Condition"))
            ReadCondition(child);
        else if (NameIs(child, "Technique"))
            ReadTechnique(child);
    }
    return true;
}

void EffectXmlReader::ReadConditionInto(const pugi::xml_node& element, Effect& effect)
{
    // The target is set first because ReadCondition writes through m_pEffect.
    m_pEffect = &effect;
    ReadCondition(element);
}

void EffectXmlReader::ReadCondition(const pugi::xml_node& element)
{
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element || !NameIs(child, "Texture"))
            continue;
        // A Texture with no leading text is skipped; a missing Type attribute passes pugixml's
        // empty string.
        const pugi::xml_node first = child.first_child();
        if (first && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
            m_pEffect->AddConditionTexture(first.value(), child.attribute("Type").value());
    }
}

void EffectXmlReader::ReadTechnique(const pugi::xml_node& element)
{
    // The member technique is reused for every Technique element, so it is cleared and renamed.
    // The pass index restarts, so variables declared here are numbered from pass 0.
    m_Technique.Clear();
    m_Technique.SetEffectName(m_pEffect->GetName());
    m_PassIndex = 0;
    // An ErrorShaderLoading, or either subclass, thrown while reading any pass abandons the whole
    // technique. Techniques already added to the effect remain.
    try {
        for (const pugi::xml_node& child : element.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (NameIs(child, "Name"))
                m_Technique.SetName(GetElementText(child));
            else if (NameIs(child, "Pass"))
                ReadPass(child);
            else if (NameIs(child, "Disabled"))
                return;
        }
    } catch (const ErrorShaderLoading&) {
        return;
    }
    // The effect keeps a copy of the technique; the copy is given the effect's current name.
    m_pEffect->GetTechniques().push_back(m_Technique);
    m_pEffect->GetTechniques().back().SetEffectName(m_pEffect->GetName());
}

void EffectXmlReader::ReadPass(const pugi::xml_node& element)
{
    // All per-pass collections are cleared, including the constant declarations and stage textures
    // that HLSL sources in this pass get in front of their code. This keeps declarations from
    // carrying over between passes. Both register counters restart at 0.
    m_Pass.Clear();
    m_VertexConstants.clear();
    m_PixelConstants.clear();
    m_StageTextures.clear();
    m_NextVertexRegister = m_NextPixelRegister = 0;
    // Stage numbers follow the order of the Stage elements in the pass: the first is 0, the next
    // 1.
    int stage = 0;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (NameIs(child, "Stage"))
            ReadStage(child, stage++);
        else if (NameIs(child, "RenderState"))
            ReadRenderState(child);
        else if (NameIs(child, "Transform"))
            ReadTransform(child);
        else if (NameIs(child, "VertexShaderConstant"))
            ReadShaderConstant(child, true);
        else if (NameIs(child, "PixelShaderConstant"))
            ReadShaderConstant(child, false);
        else if (NameIs(child, "VertexShader"))
            ReadVertexShader(child);
        else if (NameIs(child, "PixelShader"))
            ReadPixelShader(child);
        else if (NameIs(child, "Disabled"))
            return;
    }
    // Only a pass that reached its end is added, and the index advances with it, so a disabled
    // pass takes no number.
    m_Technique.AddPass(m_Pass);
    ++m_PassIndex;
}

EffectVariablePtr EffectXmlReader::DeclareAndGet(const std::string& name)
{
    // The variable is declared with empty component strings, then its shared pointer is fetched by
    // name.
    m_Technique.DeclareVariable(name, m_PassIndex, "", "", "", "");
    return m_Technique.GetVariable(name);
}

void EffectXmlReader::ReadTransform(const pugi::xml_node& node)
{
    if (node.type() != pugi::node_element)
        return;
    const char* state = AttributeText(node, "State");
    const char* value = AttributeText(node, "Value");
    std::string expected;
    // LookupTransform reports a miss by filling expected, in the same way as ParseConstantType.
    const uint32_t transform = LookupTransform(state, expected);
    if (!expected.empty()) {
        AddMessage(FormatMessage("Error: Find %s; Expected: %s\n", Shown(state), expected.c_str()));
        return;
    }
    std::string name;
    // The value must be "Variable:<name>"; a literal matrix is refused with a message.
    if (ParseVariableReference(value, name))
        m_Pass.AddTransform(transform, DeclareAndGet(name));
    else
        AddMessage("Transformation value must be variable\n");
}

void EffectXmlReader::ReadShaderConstant(const pugi::xml_node& node, bool vertex)
{
    if (node.type() != pugi::node_element)
        return;
    const char* word = vertex ? "VertexShaderConstant" : "PixelShaderConstant";
    // This refers to the counter for the constant's shader kind, so the update below advances the
    // right one.
    int& nextRegister = vertex ? m_NextVertexRegister : m_NextPixelRegister;
    const char* registerText = AttributeText(node, "Register");
    const char* type = AttributeText(node, "Type");
    const char* value = AttributeText(node, "Value");
    const char* arraySize = AttributeText(node, "ArraySize");

    std::string expected;
    const ConstantKind kind = ParseConstantType(type, expected);
    if (!expected.empty()) {
        AddMessage(FormatMessage("Error in %s->Type: Find %s; Expected %s\n", word, Shown(type), expected.c_str()));
        return;
    }
    // Without Register, the constant goes right after the previous one. A Register text that does
    // not start with a number gives -1, which is reported below.
    const int first = registerText ? ReadRegisterNumber(registerText) : nextRegister;
    // Sizes are kept within the int range: a huge ArraySize must not overflow the register sums.
    int64_t count = arraySize ? std::clamp<int64_t>(std::atol(arraySize), 0, kMaxArraySize) : 1;
    // A 4x3 matrix fills three float4 registers, so the element count becomes a register count:
    // ArraySize 2 gives 6.
    if (kind == ConstantKind::MatrixArray4x3)
        count *= 3;
    // Matrix and MatrixArray take four registers per element, so MatrixArray with ArraySize 3
    // takes 12. The other kinds take count registers.
    const int64_t taken = (kind == ConstantKind::Matrix || kind == ConstantKind::MatrixArray) ? 4 * count : count;
    // The counter is updated before the register check below, so it moves on even when Register
    // was unreadable. Example: no Register, counter 4, Matrix gives first 4 and counter 8. The
    // clamp keeps the conversion to int in range.
    nextRegister = static_cast<int>(std::clamp<int64_t>(int64_t{first} + taken, std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max()));
    if (first == -1) {
        AddMessage(FormatMessage("Error in %s->Register: Find %s; Expected Integer\n", word, Shown(registerText)));
        return;
    }

    std::string name;
    float vector[4];
    // A variable reference declares or reuses a technique variable. A literal "(x, y, z, w)" is
    // stored as a fixed vector instead.
    if (ParseVariableReference(value, name)) {
        std::string components[4];
        // Params sets all four component strings at once; each of ParamX to ParamW then overrides
        // its own component.
        if (const char* params = AttributeText(node, "Params"))
            for (std::string& component : components)
                component = params;
        static const char* const kParams[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
        for (int i = 0; i < 4; ++i)
            if (const char* param = AttributeText(node, kParams[i]))
                components[i] = param;
        m_Technique.DeclareVariable(name, m_PassIndex, components[0], components[1], components[2], components[3]);
        const EffectVariablePtr& variable = m_Technique.GetVariable(name);
        // The capacity is the register count, already tripled for 4x3 arrays; SetFloat4Array caps
        // counts with it.
        variable->SetCapacity(static_cast<uint32_t>(count));
        // The array kinds force the variable's kind, replacing any earlier kind, and start with no
        // data.
        if (kind == ConstantKind::MatrixArray)
            variable->ResetMatrixArray();
        else if (kind == ConstantKind::MatrixArray4x3 || kind == ConstantKind::Float4Array)
            variable->SetFloat4Array(nullptr, 0);
        if (vertex)
            m_Pass.AddVertexShaderConstant(first, kind, variable);
        else
            m_Pass.AddPixelShaderConstant(first, kind, variable);
        (vertex ? m_VertexConstants : m_PixelConstants)
            .push_back({first, type, name, static_cast<int>(count)});
    } else if (value && std::sscanf(value, "(%f, %f, %f, %f)", &vector[0], &vector[1], &vector[2], &vector[3]) == 4) {
        // An unnamed temporary. SetVector fixes its kind as Vector, whatever Type declared.
        EffectVariable constant("", "");
        constant.SetVector(vector[0], vector[1], vector[2], vector[3]);
        if (vertex)
            m_Pass.AddVertexShaderConstantValue(first, kind, constant);
        else
            m_Pass.AddPixelShaderConstantValue(first, kind, constant);
    } else {
        AddMessage(
            FormatMessage("Error in %s->Value: Find %s; Expected variable or vector\n", word, Shown(value)));
    }
}
