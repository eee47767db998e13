/*
 * ParseXml loads UTF-8 text from memory with pugixml. When parsing fails, XmlPositionOf turns the
 * parser's byte offset into a line and column for the error message.
 */
#include "Foundation/XmlText.h"

#include <algorithm>

XmlPosition XmlPositionOf(std::string_view text, std::ptrdiff_t offset)
{
    XmlPosition position;
    const std::size_t end = offset < 0 ? 0 : std::min(static_cast<std::size_t>(offset), text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}

bool ParseXml(pugi::xml_document& document, std::string_view text, std::string* error)
{
    // pugixml copies the buffer and never reads past the size given.
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (result)
        return true;
    if (error) {
        const XmlPosition at = XmlPositionOf(text, result.offset);
        *error = std::string(result.description()) + " (line " + std::to_string(at.line) + ", column " +
                 std::to_string(at.column) + ")";
    }
    return false;
}
