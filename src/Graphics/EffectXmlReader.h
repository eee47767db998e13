#pragma once
// Reads one effect XML text into an Effect: techniques of passes that set states, textures,
// transforms, constants and shaders. Every problem becomes a message and the offending element
// adds nothing; a shader the device cannot create drops its whole technique, so the techniques of
// a file serve as fallbacks in order. Element names ignore case, attribute names do not.

#include "Graphics/Effect.h"
#include "Graphics/Pass.h"
#include "Graphics/Technique.h"

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct IDirect3DDevice9;

// Thrown while a shader is read when the device cannot create it or its declaration.
struct ErrorShaderLoading {};
struct ErrorVertexShaderLoading : ErrorShaderLoading {};
struct ErrorPixelShaderLoading : ErrorShaderLoading {};

class EffectXmlReader {
public:
    // Shaders and declarations are created on the given device; null: the device helper's.
    explicit EffectXmlReader(IDirect3DDevice9* device = nullptr);
    ~EffectXmlReader();
    EffectXmlReader(const EffectXmlReader&) = delete;
    EffectXmlReader& operator=(const EffectXmlReader&) = delete;

    // True when the document has at least one top-level Effect element. A parse error is reported
    // with its position and what was parsed is still read.
    bool ReadEffect(const char* text, size_t length, Effect& effect);
    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    void AddMessage(std::string text) { m_Messages.push_back(std::move(text)); }

    // A <Condition> element's textures into the effect (the meta effect's one-line block).
    void ReadConditionInto(const pugi::xml_node& element, Effect& effect);

    struct ConstantDeclaration {
        int firstRegister;
        std::string type;  // as written
        std::string name;
        int registerCount;
    };
    // What HLSL code gets in front of it, from the current pass's declarations.
    std::string BuildVertexShaderSource(const std::string& code) const;
    std::string BuildPixelShaderSource(const std::string& code) const;

private:
    bool ReadDocument(const pugi::xml_document& document);
    bool ReadEffectElement(const pugi::xml_node& element);
    void ReadCondition(const pugi::xml_node& element);
    void ReadTechnique(const pugi::xml_node& element);
    void ReadPass(const pugi::xml_node& element);
    void ReadTransform(const pugi::xml_node& node);
    void ReadShaderConstant(const pugi::xml_node& node, bool vertex);

    // State vocabulary elements.
    void ReadStage(const pugi::xml_node& element, int stage);
    void ReadTextureStageState(const pugi::xml_node& node, int stage);
    void ReadSamplerState(const pugi::xml_node& node, int stage);
    void ReadStageTexture(const pugi::xml_node& node, int stage);
    void ReadRenderState(const pugi::xml_node& node);
    enum class StateKind { TextureStage, Sampler, Render };
    void ReadState(const pugi::xml_node& node, StateKind kind, int stage);

    // Shader elements.
    // Resets the selector and takes the element's Name.
    void BeginShaderElement(const pugi::xml_node& element);
    void ReadVertexShader(const pugi::xml_node& element);
    void ReadPixelShader(const pugi::xml_node& element);
    void ReadMatch(const pugi::xml_node& node);
    void ReadDeclaration(const pugi::xml_node& element);
    void ReadStream(const pugi::xml_node& element);
    void ReadStreamRegister(const pugi::xml_node& node);
    void ReadVertexShaderCode(const pugi::xml_node& element);
    void ReadPixelShaderCode(const pugi::xml_node& element);
    void AddVertexShaderWithSelector(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration);
    void AddPixelShaderWithSelector(IDirect3DPixelShader9* shader);
    EffectVariablePtr SelectorVariable();
    // Compiles (HLSL) or assembles the code element's text; false with a message on failure.
    bool CompileCode(const pugi::xml_node& element, bool vertex, std::vector<DWORD>& tokens);
    IDirect3DDevice9* Device() const;
    EffectVariablePtr DeclareAndGet(const std::string& name);

    std::vector<std::string> m_Messages;
    Effect* m_pEffect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    int m_PassIndex = 0;
    IDirect3DDevice9* m_pDevice;

    // Vertex declaration state: lives from one <Declaration> to the next.
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    std::vector<std::string> m_DeclaredSemantics;
    std::map<uint32_t, uint32_t> m_UsageCounters;
    uint16_t m_CurrentStream = 0;
    uint16_t m_CurrentOffset = 0;
    std::string m_ShaderName;
    std::string m_SelectorName;
    uint32_t m_MatchValue = 0;
    int32_t m_Default = -1;

    struct NamedVertexShader {
        ComRef<IDirect3DVertexShader9> shader;
        std::vector<std::string> semantics;
        ComRef<IDirect3DVertexDeclaration9> declaration;
    };
    std::map<std::string, NamedVertexShader> m_NamedVertexShaders;
    std::map<std::string, ComRef<IDirect3DPixelShader9>> m_NamedPixelShaders;

    int m_NextVertexRegister = 0;
    int m_NextPixelRegister = 0;
    std::vector<ConstantDeclaration> m_VertexConstants;
    std::vector<ConstantDeclaration> m_PixelConstants;
    struct StageTexture {
        int stage;
        std::string name;
    };
    std::vector<StageTexture> m_StageTextures;
};

// The element's first child when it is text (CDATA included); else empty.
std::string GetElementText(const pugi::xml_node& element);
// True with the name for "Variable:<name>" (prefix without regard to case); null is no reference.
bool ParseVariableReference(const char* text, std::string& name);
// Kind of a constant's Type word; on a miss 0 and the list of accepted words.
ConstantKind ParseConstantType(const char* text, std::string& expected);
// The lines of a compiler's report that carry "(line,col):" with the source line and a caret.
std::string FormatCompileErrors(const std::string& source, const std::string& errors);
// printf-style into a string of any length (messages are kept whole).
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
