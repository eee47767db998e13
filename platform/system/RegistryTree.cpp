/*
 * Holds a tree of registry keys, each with named and typed values, in one map keyed by the
 * case-folded path, and converts the tree to and from a line-based text form. Paths are normalised
 * by SplitKeyPath and FoldName, so "\Software\\Foo\" and "software\foo" reach the same entry,
 * while each key keeps the spelling it was created with for display. Keys other than the root
 * enter the map only through CreateKey. The constructor, Parse and Parse's failure path each
 * re-create the root, so the empty path always resolves. Parse rebuilds the tree through CreateKey
 * and SetValue, so the file form goes through the same rules as calls from code.
 */
#include "platform/system/RegistryTree.h"

#include <algorithm>
#include <charconv>

namespace platform::system {
namespace {

constexpr std::string_view kHeader = "VellmoorRegistry 1";
constexpr std::string_view kEnd = "end";

// Joins the first count components with single backslashes; a count of zero gives the root's empty
// path.
std::string JoinPath(const std::vector<std::string>& parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            path += '\\';
        path += parts[i];
    }
    return path;
}

// Declared here because its definition needs SplitKeyPath, which is defined further down, outside
// this anonymous namespace.
std::string FoldedPath(std::string_view path);

// The quote and percent are escaped so a token ends only at a real closing quote and decodes
// unambiguously; control bytes are escaped so a newline cannot split a record.
bool NeedsEscape(unsigned char c) { return c == '"' || c == '%' || c < 0x20 || c == 0x7f; }

// Each escaped byte becomes a percent sign and two upper-case hex digits, e.g. a tab becomes %09
// and '"' becomes %22. Bytes 0x80 and above pass through unchanged.
void AppendQuoted(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted token at the front of text and removes it; false when malformed.
bool TakeQuoted(std::string_view& text, std::string& out)
{
    out.clear();
    if (text.empty() || text[0] != '"')
        return false;
    std::size_t i = 1;
    // Scans to the first raw quote; quotes inside the text were written as %22, so they cannot end
    // the token early.
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '%') {
            // Requires both digits and at least one character after them, so a token cut off
            // inside an escape fails instead of reading past the end.
            if (i + 2 >= text.size())
                return false;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    if (i >= text.size())
        return false;
    // Also consumes the closing quote, leaving the caller at what follows, e.g. ` 1 "x"` after a
    // value name.
    text.remove_prefix(i + 1);
    return true;
}

// On a mismatch the text is left untouched, so the caller can try another record kind.
bool TakeLiteral(std::string_view& text, std::string_view literal)
{
    if (text.substr(0, literal.size()) != literal)
        return false;
    text.remove_prefix(literal.size());
    return true;
}

}  // namespace

// Only ASCII A-Z are lowered and the length never changes, which SubKeyNames relies on; other
// bytes compare as they are.
std::string FoldName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::vector<std::string> SplitKeyPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets a path without a trailing separator yield its last component. Empty components
    // are skipped, so "\A\\B\" gives A and B and "" gives none.
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

namespace {

// Gives the canonical map key, e.g. "\Software\\Foo\" becomes "software\foo", and "" or "\"
// becomes the root's empty key.
std::string FoldedPath(std::string_view path)
{
    const std::vector<std::string> parts = SplitKeyPath(path);
    return FoldName(JoinPath(parts, parts.size()));
}

}  // namespace

// Creates the root entry so that FindKey("") finds it.
RegistryTree::RegistryTree() { m_Keys[""]; }

RegistryTreeKey* RegistryTree::FindKey(std::string_view path)
{
    auto it = m_Keys.find(FoldedPath(path));
    return it == m_Keys.end() ? nullptr : &it->second;
}

const RegistryTreeKey* RegistryTree::FindKey(std::string_view path) const
{
    return const_cast<RegistryTree*>(this)->FindKey(path);
}

RegistryTreeKey& RegistryTree::CreateKey(std::string_view path)
{
    const std::vector<std::string> parts = SplitKeyPath(path);
    // Starts at the root, so an empty path returns the root itself.
    RegistryTreeKey* key = &m_Keys[""];
    std::string display;
    // Visits each prefix in turn, e.g. "A\B\C" visits "A", "A\B" and "A\B\C", creating any missing
    // parents.
    for (std::size_t i = 1; i <= parts.size(); ++i) {
        const std::string given = JoinPath(parts, i);
        auto [it, inserted] = m_Keys.try_emplace(FoldName(given));
        // A new key's display path is its parent's stored path plus the component as given. With
        // an existing "Software", CreateKey("SOFTWARE\New") stores "Software\New".
        if (inserted)
            it->second.path = display.empty() ? parts[i - 1] : display + '\\' + parts[i - 1];
        display = it->second.path;
        key = &it->second;
    }
    return *key;
}

bool RegistryTree::DeleteKey(std::string_view path)
{
    const std::string folded = FoldedPath(path);
    // The empty folded path is the root, which is never removed; a missing key also gives false.
    if (folded.empty() || !m_Keys.count(folded))
        return false;
    // Matching on the path plus a backslash removes descendants but not siblings: deleting "a"
    // removes "a\b" and keeps "ab".
    const std::string prefix = folded + '\\';
    for (auto it = m_Keys.begin(); it != m_Keys.end();) {
        if (it->first == folded || it->first.compare(0, prefix.size(), prefix) == 0)
            it = m_Keys.erase(it);
        else
            ++it;
    }
    return true;
}

std::vector<std::string> RegistryTree::SubKeyNames(std::string_view path) const
{
    const std::string folded = FoldedPath(path);
    // The root's children have no prefix, so the scan starts at the map's first entry.
    const std::string prefix = folded.empty() ? std::string() : folded + '\\';
    std::vector<std::pair<std::string, std::string>> names;  // folded, display
    for (auto it = m_Keys.lower_bound(prefix); it != m_Keys.end(); ++it) {
        // Keys under the prefix are contiguous in the ordered map, so the first mismatch ends the
        // scan.
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        const std::string rest = it->first.substr(prefix.size());
        // Skips the key itself and deeper descendants, leaving only direct children.
        if (rest.empty() || rest.find('\\') != std::string::npos)
            continue;
        const std::string& display = it->second.path;
        // The display name is the tail of the stored path with the folded name's length. This
        // works because folding keeps the length and the stored path ends with the component as
        // written.
        names.emplace_back(rest, display.substr(display.size() - rest.size()));
    }
    // Pairs sort by folded name first, so the order ignores case.
    std::sort(names.begin(), names.end());
    std::vector<std::string> result;
    for (auto& name : names)
        result.push_back(std::move(name.second));
    return result;
}

RegistryValue* RegistryTree::FindValue(RegistryTreeKey& key, std::string_view name)
{
    // A linear scan on folded names, so "Width" finds a value stored as "WIDTH".
    const std::string folded = FoldName(name);
    for (RegistryValue& value : key.values)
        if (FoldName(value.name) == folded)
            return &value;
    return nullptr;
}

const RegistryValue* RegistryTree::FindValue(const RegistryTreeKey& key, std::string_view name)
{
    return FindValue(const_cast<RegistryTreeKey&>(key), name);
}

void RegistryTree::SetValue(RegistryTreeKey& key, std::string_view name, std::uint32_t type, std::string_view data)
{
    // An existing value keeps its stored name and its position; only its type and data change.
    RegistryValue* value = FindValue(key, name);
    if (!value) {
        key.values.push_back({std::string(name), 0, {}});
        value = &key.values.back();
    }
    value->type = type;
    value->data.assign(data);
}

bool RegistryTree::DeleteValue(RegistryTreeKey& key, std::string_view name)
{
    const std::string folded = FoldName(name);
    auto it = std::find_if(key.values.begin(), key.values.end(),
                           [&](const RegistryValue& value) { return FoldName(value.name) == folded; });
    if (it == key.values.end())
        return false;
    key.values.erase(it);
    return true;
}

std::string RegistryTree::Serialize() const
{
    std::string out(kHeader);
    out += '\n';
    // Keys come out in folded-path order, so a parent precedes its sub-keys.
    for (const auto& [folded, key] : m_Keys) {
        // The root is written only when it has values; every other key is written even when empty,
        // so empty keys survive a round trip.
        if (folded.empty() && key.values.empty())
            continue;
        out += "key ";
        AppendQuoted(out, key.path);
        out += '\n';
        for (const RegistryValue& value : key.values) {
            out += "value ";
            AppendQuoted(out, value.name);
            out += ' ';
            // The type is written in decimal, e.g. value "ModeWidth" 1 "2: 800".
            out += std::to_string(value.type);
            out += ' ';
            AppendQuoted(out, value.data);
            out += '\n';
        }
    }
    out += kEnd;
    out += '\n';
    return out;
}

bool RegistryTree::Parse(std::string_view text, std::string& error)
{
    // Starts from the root alone, so Parse replaces the old content rather than merging into it.
    m_Keys.clear();
    m_Keys[""];
    auto fail = [&](std::string why, std::size_t line) {
        m_Keys.clear();
        m_Keys[""];
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    };

    RegistryTreeKey* current = nullptr;
    bool ended = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        // Every line, including the end mark, must end in a newline; a last line without one means
        // a cut-off file.
        if (newline == std::string_view::npos)
            return fail("line without an end", lineNumber);
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);

        // Anything after the end mark is rejected, even an empty line.
        if (ended)
            return fail("text after the end mark", lineNumber);
        if (lineNumber == 1) {
            if (line != kHeader)
                return fail("not a registry store", lineNumber);
            continue;
        }
        if (line == kEnd) {
            ended = true;
            continue;
        }
        std::string name;
        if (TakeLiteral(line, "key ")) {
            if (!TakeQuoted(line, name) || !line.empty())
                return fail("malformed key", lineNumber);
            // Repeated key records merge, since CreateKey returns the existing entry.
            current = &CreateKey(name);
        } else if (TakeLiteral(line, "value ")) {
            std::string data;
            std::uint32_t type = 0;
            // A value before any key record fails.
            if (!current || !TakeQuoted(line, name) || !TakeLiteral(line, " "))
                return fail("malformed value", lineNumber);
            // Accepts only plain decimal digits that fit uint32_t; a sign, an empty field or an
            // overflowing number fails.
            const auto [end, result] = std::from_chars(line.data(), line.data() + line.size(), type);
            if (result != std::errc() || end == line.data())
                return fail("malformed value type", lineNumber);
            line.remove_prefix(static_cast<std::size_t>(end - line.data()));
            if (!TakeLiteral(line, " ") || !TakeQuoted(line, data) || !line.empty())
                return fail("malformed value data", lineNumber);
            // A repeated value name in one key overwrites the earlier value in its place.
            SetValue(*current, name, type, data);
        } else {
            return fail("unknown record", lineNumber);
        }
    }
    if (!ended)
        return fail("the file is cut off (no end mark)", lineNumber);
    return true;
}

}  // namespace platform::system
