/*
 * Converts single settings values to and from their registry text and reads the plain-text
 * settings form. EncodeSetting and DecodeSetting mirror each other through a leading type digit,
 * and they format and parse numbers with to_chars and from_chars, which ignore the locale.
 * SettingsTextReader takes path, type and value lines from a stream one record per Next call,
 * counting lines so that a malformed record is reported with its line number.
 */
#include "Foundation/SettingsEncoding.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <locale>
#include <sstream>
#include <system_error>

namespace {

std::string_view SkipSpace(std::string_view text)
{
    // These are the characters isspace accepts in the C locale.
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r' ||
                             text[0] == '\v' || text[0] == '\f'))
        text.remove_prefix(1);
    return text;
}

// "%f": leading white space and sign allowed, the rest after the number ignored.
bool ParseFloat(std::string_view text, float& out)
{
    text = SkipSpace(text);
    bool negative = false;
    // The sign is taken here because from_chars does not accept a leading '+'.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end == text.data() || (error != std::errc() && error != std::errc::result_out_of_range))
        return false;
    out = negative ? -value : value;
    return true;
}

// "%i": decimal, "0x" hexadecimal or leading-0 octal, with an optional sign; out of range of a
// 32-bit integer does not parse.
bool ParseInt(std::string_view text, int& out)
{
    text = SkipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // Base 16 only when a hex digit follows: "0x1F" gives 31. "0x" alone or "0xg" falls to base 8,
    // which parses the leading 0 and ignores the rest.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && std::isxdigit(static_cast<unsigned char>(text[2]))) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text[0] == '0') {
        // "010" reads as octal 8; a lone "0" also parses as 0 in base 8.
        base = 8;
    }
    unsigned long long magnitude = 0;
    // from_chars into an unsigned type takes no sign, which is why the sign was stripped above.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (end == text.data() || error != std::errc())
        return false;
    // The range is checked before negating: a 64-bit magnitude cannot always be negated.
    if (magnitude > static_cast<unsigned long long>(INT_MAX) + 1)
        return false;
    const long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    // Magnitude 2147483648 passes only with a minus sign: -2147483648 is INT_MIN, while
    // +2147483648 fails here.
    if (value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

std::string EncodeSetting(const Node::Value& value)
{
    char number[64];
    switch (value.GetType()) {
    case Node::kTypeFloat: {
        // Fixed notation with six decimals, so 1.5f gives "1: 1.500000". On an error the number
        // part is left empty.
        const auto [end, error] = std::to_chars(number, number + sizeof number, static_cast<double>(value.GetFloat()),
                                                std::chars_format::fixed, 6);
        return "1: " + std::string(number, error == std::errc() ? end : number);
    }
    case Node::kTypeInt: {
        const auto [end, error] = std::to_chars(number, number + sizeof number, value.GetInt());
        return "2: " + std::string(number, end);
    }
    case Node::kTypeString: {
        const std::string text = value.GetString();
        return "3: " + text.substr(0, text.find('\0'));  // as "%s" would
    }
    default:
        // Sub-trees and empty values have no registry text and give an empty string.
        return {};
    }
}

bool DecodeSetting(std::string_view data, Node::Value& value)
{
    data = data.substr(0, data.find('\0'));
    // The prefix is checked byte by byte, so "2:7" fails for lack of the space.
    if (data.size() < 3 || data[1] != ':' || data[2] != ' ' || data[0] < '1' || data[0] > '3')
        return false;
    const char type = data[0];
    std::string_view text = data.substr(3);
    // The tab cut applies to numbers as well: "2: 0x10\tnote" gives 16.
    text = text.substr(0, text.find('\t'));
    if (type == '1') {
        float number = 0.0f;
        if (!ParseFloat(text, number))
            return false;
        // The value is assigned only after a successful parse, so a failure leaves the caller's
        // value untouched.
        value = Node::Value(number);
    } else if (type == '2') {
        int number = 0;
        if (!ParseInt(text, number))
            return false;
        value = Node::Value(number);
    } else {
        value = Node::Value(std::string(text));
    }
    return true;
}

bool SettingsTextReader::ReadLine(std::string& line)
{
    if (!std::getline(m_In, line))
        return false;
    // m_Line counts every line consumed, so Fail can name the line where reading stopped.
    ++m_Line;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

SettingsTextReader::Result SettingsTextReader::Fail(const std::string& why)
{
    m_Error = "line " + std::to_string(m_Line) + ": " + why;
    return Result::Malformed;
}

SettingsTextReader::Result SettingsTextReader::Next(std::string& path, Node::Value& value)
{
    // The value is reset first, so End and records of types without a value line hand back an
    // empty value.
    value = Node::Value();
    if (!ReadLine(path))
        return Result::End;
    std::string line;
    if (!ReadLine(line)) {
        // A blank last line is an editor's habit, not a cut-off record.
        return path.empty() ? Result::End : Fail("the record of " + path + " is cut off");
    }
    int type = 0;
    std::istringstream typeLine(line);
    if (!(typeLine >> type))
        return Fail("no type number");
    // Types outside 1-3, such as 0 for a sub-tree or 4 for empty, have no value line. The record
    // is returned with an empty value, and the next call starts at the following line.
    if (type < static_cast<int>(Node::kTypeFloat) || type > static_cast<int>(Node::kTypeString))
        return Result::Record;
    if (!ReadLine(line))
        return Fail("the value of " + path + " is missing");
    if (type == Node::kTypeString) {
        value = Node::Value(line);
    } else if (type == Node::kTypeFloat) {
        float number = 0.0f;
        if (!ParseFloat(line, number))
            return Fail("no number");
        value = Node::Value(number);
    } else {
        // The text form writes integers in decimal; a leading zero is no octal mark here.
        int number = 0;
        std::istringstream in(line);
        // The classic locale keeps digit grouping from the global locale out of the read; "010"
        // reads as 10, unlike in ParseInt.
        in.imbue(std::locale::classic());
        if (!(in >> number))
            return Fail("no number");
        value = Node::Value(number);
    }
    return Result::Record;
}
