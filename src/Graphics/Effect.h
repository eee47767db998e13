#pragma once
// The loaded form of one effect file: name, the texture maps it needs, techniques in file order. A
// meta effect holds Lua blocks that generate its XML; only its one-line name and condition blocks
// are read until a copy is evaluated with a material's values and compiled.

#include "Graphics/Technique.h"
#include "Utils/Lua/LuaHost.h"

#include <string>
#include <utility>
#include <vector>

class Effect {
public:
    struct ConditionTexture {
        std::string map;
        std::string type;  // the Type attribute, empty when absent
    };

    Effect() = default;

    std::string GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    void AddConditionTexture(const std::string& map, const std::string& type) { m_Condition.push_back({map, type}); }
    const std::vector<ConditionTexture>& GetCondition() const { return m_Condition; }

    std::vector<Technique>& GetTechniques() { return m_Techniques; }
    // Diagnostics (EffectDiagnostics.cpp): the first technique whose passes all validate on the
    // device, else (logged) one shared technique without passes; never null.
    Technique& FindValidTechnique();
    const std::vector<Technique>& GetTechniques() const { return m_Techniques; }

    // False, changing nothing else, when the text holds no Lua block.
    bool LoadMetaEffect(const char* text, size_t length);
    // "Name" or "Condition" from a block written on one line of the raw text.
    void ReadMetaEffectBlock(const std::string& blockName);
    // Reads the evaluated output as effect XML into this effect; logs the reader's messages.
    void CompileMetaEffect();

    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }
    bool IsMeta() const { return m_bIsMeta; }
    bool IsCompiled() const { return m_bCompiled; }
    void ClearCompiled() { m_bCompiled = false; }
    const std::string& GetFileName() const { return m_FileName; }
    void SetFileName(const std::string& name) { m_FileName = name; }

private:
    std::vector<Technique> m_Techniques;
    std::string m_Name;
    std::vector<ConditionTexture> m_Condition;
    CLuaMetaText m_MetaText;
    bool m_bIsMeta = false;
    bool m_bCompiled = false;
    std::string m_FileName;
};

// Writes a loader's messages under its heading, each whole (a compile report may be long).
void LogEffectMessages(const std::string& heading, const std::vector<std::string>& messages);
