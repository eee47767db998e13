#pragma once
// Small text helpers shared by the parts of the effect reader.

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <strings.h>

// Element names compare without regard to case.
inline bool NameIs(const pugi::xml_node& node, const char* name) { return strcasecmp(node.name(), name) == 0; }

// The attribute's text, or null when the element lacks it (attribute names compare exactly).
inline const char* AttributeText(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? attribute.value() : nullptr;
}

// What a message shows for an absent attribute.
inline const char* Shown(const char* text) { return text ? text : "(null)"; }

// sscanf's "%i" (decimal, 0x hexadecimal, leading 0 octal); -1 when the text starts with no number.
inline int ReadRegisterNumber(const char* text)
{
    long long value = 0;
    if (!text || std::sscanf(text, "%lli", &value) != 1)
        return -1;
    return static_cast<int>(value);
}

// Array constants larger than this many elements are read as this many.
constexpr int64_t kMaxArraySize = 1 << 20;

struct TextPosition {
    size_t line = 1;
    size_t column = 1;
};

inline TextPosition PositionOf(const char* text, size_t length, size_t offset)
{
    TextPosition at;
    for (size_t i = 0; text && i < offset && i < length; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}
