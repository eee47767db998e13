#pragma once
// Reading the project's XML texts (the language table, effect files) with pugixml: parsing from
// memory and error messages that give the parser's description and where in the text it stopped.

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>

struct XmlPosition {
    int line = 1;    // from 1
    int column = 1;  // from 1, in bytes
};

// The line and column of a byte offset into the text (offsets past the end count as the end).
XmlPosition XmlPositionOf(std::string_view text, std::ptrdiff_t offset);

// Parses UTF-8 text (a leading byte order mark is skipped). On failure, error (when given) is set
// to "<description> (line L, column C)".
bool ParseXml(pugi::xml_document& document, std::string_view text, std::string* error = nullptr);
