#pragma once
// The two stored forms of one setting of the settings tree.

#include "Foundation/Node.h"

#include <istream>
#include <string>
#include <string_view>

// The registry text of a float, integer or string value: "1: %f", "2: %i" or "3: %s", written
// without regard to the program's locale (the other program may run with another one).
std::string EncodeSetting(const Node::Value& value);

// Reads a registry text back. False when it is not a setting (no "1: ", "2: " or "3: " in front) or
// its number does not parse (the setting then keeps its current contents). The text ends at the
// first zero byte; a string ends at its first tab and keeps everything before it.
bool DecodeSetting(std::string_view data, Node::Value& value);

// Reads the text form record by record: a path line, a type line, and for types 1-3 a value line.
// Lines may be of any length; "\r\n" line ends are accepted.
class SettingsTextReader {
public:
    enum class Result { Record, End, Malformed };

    explicit SettingsTextReader(std::istream& in) : m_In(in) {}

    // value is empty for types other than 1-3.
    Result Next(std::string& path, Node::Value& value);
    const std::string& GetError() const { return m_Error; }

private:
    bool ReadLine(std::string& line);
    Result Fail(const std::string& why);

    std::istream& m_In;
    int m_Line = 0;
    std::string m_Error;
};
