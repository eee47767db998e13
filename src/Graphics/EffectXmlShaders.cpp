// The reader's shader elements: declarations, code, Match selectors and Name/Link sharing.

#include "Graphics/EffectReaderText.h"
#include "platform/d3dx9/EffectVocabulary.h"
#include "Graphics/EffectXmlReader.h"
#include "Utils/GraphicsDevice.h"

#include "platform/d3dx9/D3DX9Shader.h"
#include "platform/d3dx9/DXErr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The blanks in front of a caret are capped: a column beyond this is no column of a real line.
constexpr size_t kMaxCaretColumn = 1 << 16;

// Each record becomes one HLSL line at register c<first>. The Type text picks the HLSL type, and
// the element count comes back from the register count. For a MatrixArray or Float4Array,
// registerCount already counts elements; for a 4x3 array it is divided by 3. A plain Matrix is
// always single. Example: MatrixArray4x3 with ArraySize 2, named Bones, at 10 gives "float4x3
// Bones[2] : register(c10);".
std::string ConstantLines(const std::vector<EffectXmlReader::ConstantDeclaration>& declarations)
{
    std::string lines;
    for (const auto& declaration : declarations) {
        const char* type = "float4";
        unsigned count = 1;
        const char* word = declaration.type.c_str();
        if (strcasecmp(word, "Matrix") == 0) {
            type = "float4x4";
        } else if (strcasecmp(word, "MatrixArray") == 0) {
            type = "float4x4";
            count = static_cast<unsigned>(declaration.registerCount);
        } else if (strcasecmp(word, "MatrixArray4x3") == 0) {
            type = "float4x3";
            count = static_cast<unsigned>(declaration.registerCount / 3);
        } else if (strcasecmp(word, "Float4Array") == 0) {
            count = static_cast<unsigned>(declaration.registerCount);
        }
        // A count of 0 or 1 writes a plain declaration rather than an array.
        if (count > 1)
            lines += FormatMessage("%s %s[%u] : register(c%u);\n", type, declaration.name.c_str(), count,
                                   static_cast<unsigned>(declaration.firstRegister));
        else
            lines += FormatMessage("%s %s : register(c%u);\n", type, declaration.name.c_str(),
                                   static_cast<unsigned>(declaration.firstRegister));
    }
    return lines;
}

// Finds the last "(digits,digits):" of the piece, as a greedy ".*" in front of it would.
bool FindPosition(const std::string& piece, size_t& line, size_t& column)
{
    for (size_t close = piece.rfind("):"); close != std::string::npos && close > 0;
         close = close ? piece.rfind("):", close - 1) : std::string::npos) {
        size_t i = close;
        size_t digitsEnd = i;
        while (i > 0 && std::isdigit(static_cast<unsigned char>(piece[i - 1])))
            --i;
        // Without digits, with nothing before them, or without a comma, this "):" is no position.
        if (i == digitsEnd || i == 0 || piece[i - 1] != ',')
            continue;
        const size_t columnStart = i;
        --i;
        const size_t lineEnd = i;
        while (i > 0 && std::isdigit(static_cast<unsigned char>(piece[i - 1])))
            --i;
        if (i == lineEnd || i == 0 || piece[i - 1] != '(')
            continue;
        auto number = [](const std::string& text, size_t from, size_t to) {
            size_t value = 0;
            for (size_t k = from; k < to; ++k)
                value = std::min<size_t>(value * 10 + static_cast<size_t>(text[k] - '0'), size_t{1} << 40);
            return value;
        };
        line = number(piece, i, lineEnd);
        column = number(piece, columnStart, digitsEnd);
        return true;
    }
    return false;
}

}  // namespace

std::string FormatCompileErrors(const std::string& source, const std::string& errors)
{
    // The source is split on '\n' only, and any '\r' is removed when a line is shown. An empty
    // source still gives one empty line.
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = source.find('\n', start);
        lines.push_back(source.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string report;
    size_t start = 0;
    // The errors are split on both '\r' and '\n'. A "\r\n" ending therefore yields an empty piece,
    // which has no position and adds nothing. The <= lets the text after the last break be checked
    // too.
    while (start <= errors.size()) {
        const size_t end = errors.find_first_of("\r\n", start);
        const std::string piece = errors.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t line = 0, column = 0;
        if (FindPosition(piece, line, column)) {
            report += piece + "\n";
            if (line >= 1 && line <= lines.size()) {
                std::string text = lines[line - 1];
                text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
                report += text + "\n";
            }
            report += std::string(std::min(column, kMaxCaretColumn), ' ') + "^\n";
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return report;
}

std::string EffectXmlReader::BuildVertexShaderSource(const std::string& code) const
{
    // Only the constant declarations go in front of the vertex code. Compiler line numbers count
    // from this combined text, which CompileCode also gives to FormatCompileErrors.
    return ConstantLines(m_VertexConstants) + code;
}

namespace {

// Whether the code has texCUBE(name ...), spaces allowed around the parenthesis.
bool ReadsAsCube(const std::string& code, const std::string& name)
{
    static const std::string kCall = "texCUBE";
    auto space = [&](size_t i) { return i < code.size() && std::isspace(static_cast<unsigned char>(code[i])); };
    // Each occurrence of texCUBE is tried. The name must follow the "(" and be followed by a
    // character that cannot continue a name, so "texCUBE(Env2" does not count for "Env".
    for (size_t at = code.find(kCall); at != std::string::npos; at = code.find(kCall, at + 1)) {
        size_t i = at + kCall.size();
        while (space(i))
            ++i;
        if (i >= code.size() || code[i] != '(')
            continue;
        ++i;
        while (space(i))
            ++i;
        const size_t end = i + name.size();
        const bool nameEnds = end >= code.size() || !(std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_');
        if (!name.empty() && code.compare(i, name.size(), name) == 0 && nameEnds)
            return true;
    }
    return false;
}

}  // namespace

std::string EffectXmlReader::BuildPixelShaderSource(const std::string& code) const
{
    // Example: Env at stage 1, read with texCUBE, gives "samplerCUBE Env : register(s1);". The
    // sampler lines are followed by a blank line, the constants, another blank line, then the
    // code.
    std::string source;
    // An untyped sampler compiles as a 2D one: a stage the code reads with texCUBE is declared a cube.
    for (const StageTexture& texture : m_StageTextures) {
        const char* type = ReadsAsCube(code, texture.name) ? "samplerCUBE" : "sampler";
        source += FormatMessage("%s %s : register(s%u);\n", type, texture.name.c_str(), static_cast<unsigned>(texture.stage));
    }
    source += "\n";
    source += ConstantLines(m_PixelConstants);
    source += "\n";
    return source + code;
}

void EffectXmlReader::BeginShaderElement(const pugi::xml_node& element)
{
    // The selector, match value and default belong to one shader element. Clearing them keeps a
    // Match from an earlier element away from this one. A missing Name gives an empty name, which
    // stores nothing for Link.
    m_SelectorName.clear();
    m_MatchValue = 0;
    m_Default = -1;
    m_ShaderName = element.attribute("Name").value();
}

void EffectXmlReader::ReadVertexShader(const pugi::xml_node& element)
{
    BeginShaderElement(element);
    // Children are handled in order. A Match placed after Code does not select the shader that
    // Code created, and a Declaration serves only the Code elements after it.
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (NameIs(child, "Declaration"))
            ReadDeclaration(child);
        else if (NameIs(child, "Code"))
            ReadVertexShaderCode(child);
        else if (NameIs(child, "Match"))
            ReadMatch(child);
    }
    // Link reuses a shader stored earlier by this reader under that Name, with its declaration and
    // semantics. It runs after the children, so a Match anywhere in this element selects it.
    if (const char* link = AttributeText(element, "Link")) {
        const auto found = m_NamedVertexShaders.find(link);
        if (found == m_NamedVertexShaders.end()) {
            AddMessage(FormatMessage("Can't find link to vertex shader %s\n", link));
        } else {
            AddVertexShaderWithSelector(found->second.shader.Get(), found->second.declaration.Get());
            m_Pass.SetRequiredVertexComponents(found->second.semantics);
        }
    }
}

void EffectXmlReader::ReadPixelShader(const pugi::xml_node& element)
{
    BeginShaderElement(element);
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (NameIs(child, "Code"))
            ReadPixelShaderCode(child);
        else if (NameIs(child, "Match"))
            ReadMatch(child);
    }
    if (const char* link = AttributeText(element, "Link")) {
        const auto found = m_NamedPixelShaders.find(link);
        if (found == m_NamedPixelShaders.end())
            AddMessage(FormatMessage("Can't find link to pixel shader %s\n", link));
        else
            AddPixelShaderWithSelector(found->second.Get());
    }
}

EffectVariablePtr EffectXmlReader::SelectorVariable()
{
    // Without a Match there is no selector; the callers then pass a match value of 0.
    if (m_SelectorName.empty())
        return nullptr;
    EffectVariablePtr variable = DeclareAndGet(m_SelectorName);
    // The kind rule: an unset variable becomes an integer holding the default; another kind stays.
    if (m_Default >= 0)
        variable->SetInt(static_cast<uint32_t>(m_Default));
    return variable;
}

void EffectXmlReader::AddVertexShaderWithSelector(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration)
{
    EffectVariablePtr selector = SelectorVariable();
    const uint32_t match = selector ? m_MatchValue : 0;
    m_Pass.AddVertexShader(shader, declaration, std::move(selector), match);
}

void EffectXmlReader::AddPixelShaderWithSelector(IDirect3DPixelShader9* shader)
{
    EffectVariablePtr selector = SelectorVariable();
    const uint32_t match = selector ? m_MatchValue : 0;
    m_Pass.AddPixelShader(shader, std::move(selector), match);
}

void EffectXmlReader::ReadMatch(const pugi::xml_node& node)
{
    if (node.type() != pugi::node_element)
        return;
    std::string name;
    // Value must be a variable reference, or the Match is ignored with a message.
    if (!ParseVariableReference(AttributeText(node, "Value"), name)) {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    // The name is stored before Equal is checked. If Equal is bad, the new name is kept with the
    // previous match value.
    m_SelectorName = name;
    const char* equal = AttributeText(node, "Equal");
    unsigned value = 0;
    if (!equal || std::sscanf(equal, "%u", &value) != 1) {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_MatchValue = value;
    const char* defaultText = AttributeText(node, "Default");
    int defaultValue = -1;
    // %i reads "0x10" as 16. A missing, unreadable or negative Default counts as none, so
    // SelectorVariable leaves the variable untouched.
    m_Default = defaultText && std::sscanf(defaultText, "%i", &defaultValue) == 1 ? defaultValue : -1;
}

void EffectXmlReader::ReadDeclaration(const pugi::xml_node& element)
{
    // Each Declaration starts a fresh layout: streams renumber from 0 and usage indices restart.
    // D3DDECL_END closes the element list, as CreateVertexDeclaration requires.
    m_CurrentStream = 0;
    m_VertexElements.clear();
    m_DeclaredSemantics.clear();
    m_UsageCounters.clear();
    for (const pugi::xml_node& child : element.children())
        if (child.type() == pugi::node_element && NameIs(child, "Stream"))
            ReadStream(child);
    m_VertexElements.push_back(D3DDECL_END());
}

void EffectXmlReader::ReadStream(const pugi::xml_node& element)
{
    // Offsets restart in each stream, so each stream's registers are packed from byte 0.
    m_CurrentOffset = 0;
    for (const pugi::xml_node& child : element.children())
        if (child.type() == pugi::node_element && NameIs(child, "Register"))
            ReadStreamRegister(child);
    ++m_CurrentStream;
}

void EffectXmlReader::ReadStreamRegister(const pugi::xml_node& node)
{
    if (node.type() != pugi::node_element)
        return;
    const char* number = AttributeText(node, "Number");
    const char* type = AttributeText(node, "Type");
    const char* semantics = AttributeText(node, "Semantics");
    if (!semantics) {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    int numberValue = -1;
    // Number must read as an integer other than -1; otherwise the register is skipped with a
    // message.
    if (!number || std::sscanf(number, "%i", &numberValue) != 1 || numberValue == -1) {
        AddMessage(FormatMessage("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                 Shown(number)));
        return;
    }
    std::string expectedType, expectedUsage;
    const uint32_t declType = LookupDeclarationType(type, expectedType);
    const uint32_t usage = LookupDeclarationUsage(semantics, expectedUsage);
    // The usage index counts the earlier registers of the same usage in this declaration, so a
    // second register with the same semantic gets index 1. The counter advances even when Type or
    // Semantics is rejected.
    const uint32_t usageIndex = m_UsageCounters[usage]++;
    if (!expectedType.empty())
        AddMessage(FormatMessage("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                 Shown(type), expectedType.c_str()));
    if (!expectedUsage.empty())
        AddMessage(FormatMessage("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                 semantics, expectedUsage.c_str()));
    // Only a register whose type and semantic are both recognised becomes a vertex element. It
    // moves the offset by DeclarationTypeSize of its type.
    if (expectedType.empty() && expectedUsage.empty()) {
        D3DVERTEXELEMENT9 vertexElement{};
        vertexElement.Stream = m_CurrentStream;
        vertexElement.Offset = m_CurrentOffset;
        vertexElement.Type = static_cast<BYTE>(declType);
        vertexElement.Method = 0;
        vertexElement.Usage = static_cast<BYTE>(usage);
        vertexElement.UsageIndex = static_cast<BYTE>(usageIndex);
        m_VertexElements.push_back(vertexElement);
        m_CurrentOffset = static_cast<uint16_t>(m_CurrentOffset + DeclarationTypeSize(declType));
    }
    // The semantic text is kept even for a rejected register, so the pass's required components
    // list every Register with Semantics.
    m_DeclaredSemantics.push_back(semantics);
}

bool EffectXmlReader::CompileCode(const pugi::xml_node& element, bool vertex, std::vector<DWORD>& tokens)
{
    const pugi::xml_node first = element.first_child();
    // A Code element without leading text is ignored without a message.
    if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata))
        return false;
    const std::string code = first.value();
    const char* type = AttributeText(element, "Type");
    std::string source;
    ID3DXBuffer* shader = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr;
    // Anything other than Type "hlsl" (case ignored), including no Type, is assembled as written.
    // HLSL gets the declarations in front and defaults to entry "main" and profile vs_2_0 or
    // ps_2_0.
    if (!type || strcasecmp(type, "hlsl") != 0) {
        source = code;
        hr = D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, 0, &shader, &errors);
    } else {
        source = vertex ? BuildVertexShaderSource(code) : BuildPixelShaderSource(code);
        const char* entry = AttributeText(element, "Entry");
        const char* profile = AttributeText(element, "Profile");
        hr = D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, entry ? entry : "main",
                               profile ? profile : (vertex ? "vs_2_0" : "ps_2_0"), 0, &shader, &errors, nullptr);
    }
    std::string errorText;
    if (errors) {
        // strnlen keeps the copy inside the buffer when the compiler text has no terminator within
        // its size.
        errorText.assign(static_cast<const char*>(errors->GetBufferPointer()),
                         strnlen(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
        errors->Release();
    }
    if (FAILED(hr) || !shader) {
        if (shader)
            shader->Release();
        // Report line numbers refer to source, the text actually compiled, with any declarations
        // in front.
        const std::string report = FormatCompileErrors(source, errorText);
        AddMessage(vertex ? "Error in vertex shader: " + report + "\n" : "Error in pixel shader: \n" + report + "\n");
        return false;
    }
    const DWORD* words = static_cast<const DWORD*>(shader->GetBufferPointer());
    // The tokens are copied out so the buffer can be released here.
    tokens.assign(words, words + shader->GetBufferSize() / sizeof(DWORD));
    shader->Release();
    return true;
}

void EffectXmlReader::ReadVertexShaderCode(const pugi::xml_node& element)
{
    std::vector<DWORD> tokens;
    if (!CompileCode(element, true, tokens))
        return;
    IDirect3DDevice9* device = Device();
    // The declaration is copied so that an empty layout can get a lone end marker without changing
    // the member. Code with no Declaration before it gets that empty layout.
    std::vector<D3DVERTEXELEMENT9> elements = m_VertexElements;
    if (elements.empty())
        elements.push_back(D3DDECL_END());
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // Without a device, creation is not attempted and counts as D3DERR_INVALIDCALL. A missing
    // device therefore drops the technique like a failed creation.
    HRESULT hr = device ? device->CreateVertexDeclaration(elements.data(), &declaration) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !declaration) {
        AddMessage(FormatMessage("Effect %s: Failed to create vertex declaration: %s\n", m_pEffect->GetName().c_str(),
                                 DXGetErrorString(hr)));
        // The throw leaves ReadPass and ReadTechnique before they add anything, so the effect
        // keeps only the techniques read earlier.
        throw ErrorVertexShaderLoading();
    }
    const auto declarationRef = ComRef<IDirect3DVertexDeclaration9>::Adopt(declaration);
    IDirect3DVertexShader9* shader = nullptr;
    hr = device->CreateVertexShader(tokens.data(), &shader);
    if (FAILED(hr) || !shader) {
        AddMessage(FormatMessage("Effect %s: Failed to create vertex shader: %s\n", m_pEffect->GetName().c_str(),
                                 DXGetErrorString(hr)));
        throw ErrorVertexShaderLoading();
    }
    const auto shaderRef = ComRef<IDirect3DVertexShader9>::Adopt(shader);
    AddVertexShaderWithSelector(shader, declaration);
    m_Pass.SetRequiredVertexComponents(m_DeclaredSemantics);
    // Only a named element is stored for Link, with the current declaration's semantics. A later
    // element with the same name replaces it.
    if (!m_ShaderName.empty())
        m_NamedVertexShaders[m_ShaderName] = {shaderRef, m_DeclaredSemantics, declarationRef};
}

void EffectXmlReader::ReadPixelShaderCode(const pugi::xml_node& element)
{
    std::vector<DWORD> tokens;
    if (!CompileCode(element, false, tokens))
        return;
    IDirect3DDevice9* device = Device();
    IDirect3DPixelShader9* shader = nullptr;
    const HRESULT hr = device ? device->CreatePixelShader(tokens.data(), &shader) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !shader) {
        AddMessage(FormatMessage("Effect %s: Failed to create pixel shader: %s\n", m_pEffect->GetName().c_str(),
                                 DXGetErrorString(hr)));
        throw ErrorPixelShaderLoading();
    }
    const auto shaderRef = ComRef<IDirect3DPixelShader9>::Adopt(shader);
    AddPixelShaderWithSelector(shader);
    if (!m_ShaderName.empty())
        m_NamedPixelShaders[m_ShaderName] = shaderRef;
}

IDirect3DDevice9* EffectXmlReader::Device() const
{
    // The device given to the constructor is used first; otherwise the graphics device singleton
    // is asked on every call.
    return m_pDevice ? m_pDevice : CGraphicsDevice::Instance()->GetDevice();
}
