// The reader's stage and render-state elements.

#include "Graphics/EffectReaderText.h"
#include "platform/d3dx9/EffectVocabulary.h"
#include "Graphics/EffectXmlReader.h"

namespace {

// The stage limit; 7, one less than this, is the last stage a stage element may name, and it is
// the number the error message reports.
constexpr int kStageCount = 8;

}  // namespace

// Hands each child element of a stage element to the texture-stage-state, sampler-state or texture
// reader by its name, all with the same stage number.
void EffectXmlReader::ReadStage(const pugi::xml_node& element, int stage)
{
    // The device and the state caches have eight stages: a ninth would index past them.
    if (stage >= kStageCount) {
        AddMessage(FormatMessage("Error: Stage %i is beyond the last stage %i; its states are skipped.", stage,
                                 kStageCount - 1));
        return;
    }
    for (const pugi::xml_node& child : element.children()) {
        // Text, comment and other non-element nodes are passed over, so only named elements reach
        // the name checks.
        if (child.type() != pugi::node_element)
            continue;
        // Order matters here: a Disabled child ends the loop, so states before it are already in
        // the pass and those after it are never read; names not listed are skipped without a
        // message.
        if (NameIs(child, "TextureStageState"))
            ReadTextureStageState(child, stage);
        else if (NameIs(child, "Texture"))
            ReadStageTexture(child, stage);
        else if (NameIs(child, "Disabled"))
            return;
        else if (NameIs(child, "SamplerState"))
            ReadSamplerState(child, stage);
    }
}

void EffectXmlReader::ReadTextureStageState(const pugi::xml_node& node, int stage)
{
    ReadState(node, StateKind::TextureStage, stage);
}

void EffectXmlReader::ReadSamplerState(const pugi::xml_node& node, int stage) { ReadState(node, StateKind::Sampler, stage); }

// Render states belong to no stage; the 0 only fills the argument of ReadState and is not passed
// on by AddRenderState.
void EffectXmlReader::ReadRenderState(const pugi::xml_node& node) { ReadState(node, StateKind::Render, 0); }

// Finds the state number in the table for kind, then takes Value either as a variable reference or
// as one of that state's named constants, and adds the result to the pass; a failed lookup logs
// the accepted names and adds nothing.
void EffectXmlReader::ReadState(const pugi::xml_node& node, StateKind kind, int stage)
{
    if (node.type() != pugi::node_element)
        return;
    const char* stateText = AttributeText(node, "State");
    const char* valueText = AttributeText(node, "Value");
    std::string expected;
    // The lookups report failure only by filling expected, not through the returned number, so
    // expected is what is tested next.
    const uint32_t state = kind == StateKind::TextureStage ? LookupTextureStageState(stateText, expected)
                           : kind == StateKind::Sampler    ? LookupSamplerState(stateText, expected)
                                                           : LookupRenderState(stateText, expected);
    if (!expected.empty()) {
        AddMessage(FormatMessage("Error: Find: %s; expected: %s.", Shown(stateText), expected.c_str()));
        return;
    }
    std::string name;
    EffectVariablePtr variable;
    uint32_t value = 0;
    // A variable reference wins over a constant: the pass gets value 0 plus the variable, which
    // DeclareAndGet declares when the name is new.
    if (ParseVariableReference(valueText, name)) {
        variable = DeclareAndGet(name);
    } else {
        // The value table is chosen by the state found above, since each state has its own
        // constant names.
        value = kind == StateKind::TextureStage ? LookupTextureStageStateValue(state, valueText, expected)
                : kind == StateKind::Sampler    ? LookupSamplerStateValue(state, valueText, expected)
                                                : LookupRenderStateValue(state, valueText, expected);
        if (!expected.empty()) {
            AddMessage(FormatMessage("Error: Find: %s; expected: %s.", Shown(valueText), expected.c_str()));
            return;
        }
    }
    switch (kind) {
    case StateKind::TextureStage: m_Pass.AddTextureStageState(stage, state, value, std::move(variable)); break;
    case StateKind::Sampler: m_Pass.AddSamplerState(stage, state, value, std::move(variable)); break;
    case StateKind::Render: m_Pass.AddRenderState(state, value, std::move(variable)); break;
    }
}

// Texture values must be variable references; besides the pass binding, the stage and variable
// name are recorded in m_StageTextures.
void EffectXmlReader::ReadStageTexture(const pugi::xml_node& node, int stage)
{
    if (node.type() != pugi::node_element)
        return;
    const char* valueText = AttributeText(node, "Value");
    std::string name;
    if (!ParseVariableReference(valueText, name)) {
        AddMessage(FormatMessage("Warning: Texture value is not a variable(\"%s\").", Shown(valueText)));
        return;
    }
    m_Pass.AddTexture(stage, DeclareAndGet(name));
    m_StageTextures.push_back({stage, name});
}
