#pragma once
// The words of effect files: state names and value names with the device's numbers, matched
// without regard to letter case. A lookup that fails returns 0 and writes what it would have
// accepted into the caller's (empty) expected text; a non-empty expected text is the only sign of
// failure. Null texts (absent attributes) are misses.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

class NameTable {
public:
    NameTable(std::initializer_list<std::pair<const char*, uint32_t>> entries);

    // Exact match of the upper-cased text (only a-z change); on a miss every name in byte order,
    // joined by ", ", is appended to expected.
    uint32_t Find(const char* text, std::string& expected) const;
    const std::map<std::string, uint32_t>& Entries() const { return m_Entries; }
    std::string JoinedNames() const;

private:
    std::map<std::string, uint32_t> m_Entries;
};

uint32_t LookupTextureStageState(const char* text, std::string& expected);
uint32_t LookupTextureStageStateValue(uint32_t state, const char* text, std::string& expected);
uint32_t LookupSamplerState(const char* text, std::string& expected);
uint32_t LookupSamplerStateValue(uint32_t state, const char* text, std::string& expected);
uint32_t LookupRenderState(const char* text, std::string& expected);
uint32_t LookupRenderStateValue(uint32_t state, const char* text, std::string& expected);
uint32_t LookupTransform(const char* text, std::string& expected);

// Vertex declaration words: element types and usages.
uint32_t LookupDeclarationType(const char* text, std::string& expected);
uint32_t LookupDeclarationUsage(const char* text, std::string& expected);
// Bytes an element of the type takes in its stream (0 for an unknown type).
uint32_t DeclarationTypeSize(uint32_t type);

// The tables themselves, for tests that walk every name.
enum class StateGroup { TextureStage, Sampler, Render, Transform };
const NameTable& StateNames(StateGroup group);
