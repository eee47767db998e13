// The tuning file: the line grammar and its actions, the writer, saving with backups, loading.

#include "Utils/TuningControl.h"

#include <boost/spirit/include/classic_core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Foundation/Log.h"
#include "platform/system/Resources.h"

namespace sc = boost::spirit::classic;

// ---- Reader -----------------------------------------------------------------------------------

struct TuningControl::CStructLoader::Impl {
    using Rule = sc::rule<sc::phrase_scanner_t>;
    using PlainRule = sc::rule<>;

    // Builds every grammar rule once. Each rule's semantic actions write into this object's fields
    // and capture `this`, so the rules are only valid while this Impl lives. `tree` is held by
    // reference and must outlive the loader.
    explicit Impl(CBranch& tree);

    // Called before each line and again after a parameter is committed, so one line's info, values
    // and name parts never carry into the next. `labelName` and `selectedPath` are left as they
    // are, so the last "(path)" line read stays selected.
    void Reset()
    {
        info = CParameterInfo{};
        values.clear();
        nameParts.clear();
    }

    // The `[]` action runs before `numberValues` in `parameterLine`, so `info.array` is already
    // known here. For a non-array parameter, a second value logs an error and drops the earlier
    // ones. For example, "a 1; 2" keeps only {2}.
    void OnValue(double number)
    {
        if (!values.empty() && !info.array) {
            LogPrintf(g_Log, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
            values.clear();
        }
        values.push_back(static_cast<float>(number));
    }

    // A step below 1e-10, including zero and any negative step, gives exponent 0, which `Write`
    // treats as "no step" and leaves out. For example, a step of 100 gives exponent 2.
    void OnStep(double number)
    {
        // The logarithm is taken in float and truncated, so the written 10^-1 (0.1000000015) reads
        // back as -1.
        // A step beyond the float range is infinite here; its logarithm is capped at the largest
        // power of ten a float holds, since converting an infinite logarithm to int is undefined.
        const float step = static_cast<float>(number);
        info.stepExponent = step >= 1e-10f ? static_cast<int>(std::min(std::log10(step), 38.0f)) : 0;
    }

    // An unknown type name is logged and the type falls back to float, so the line still parses
    // and commits.
    void OnType(const char* first, const char* last)
    {
        const std::string name(first, last);
        if (name == "bool") {
            info.type = kTypeBool;
        } else if (name == "int") {
            info.type = kTypeInt;
        } else if (name == "float") {
            info.type = kTypeFloat;
        } else {
            LogPrintf(g_Log, "Ошибка файла настроек: неизвестный тип параметра: %s \n", name.c_str());
            info.type = kTypeFloat;
        }
    }

    void CommitParameter();
    void CommitExpand();

    // The tree that committed parameters and expand lines are applied to.
    CBranch& root;
    CParameterInfo info;
    std::vector<float> values;
    // Dot-separated segments of the current line's path, pushed by the path rule's actions in
    // reading order.
    std::vector<std::string> nameParts;
    // Holds a label's name between its identifier action and its value action.
    std::string labelName;
    // Set only by a "(path)" line and not cleared by `Reset`, so it survives the lines after it.
    std::vector<std::string> selectedPath;

    // These rules use the phrase scanner, so white space is skipped between tokens. `word` and
    // `identifier` are wrapped in `lexeme_d`, so no spaces may appear inside a name.
    Rule word, identifier, path, numberValues, range, typeOrPrecision, label, parameterLine, expandLine, selectLine;
    // A plain rule with no skipper. `ParseLine` strips leading white space itself before using it.
    PlainRule commentLine;
};

TuningControl::CStructLoader::Impl::Impl(CBranch& tree) : root(tree)
{
    using namespace sc;
    auto pushWord = [this](const char* first, const char* last) { nameParts.emplace_back(first, last); };

    // `word` may start with a digit, so path segments like "0" are allowed. `identifier`, used for
    // types and labels, may not.
    word = lexeme_d[+(alnum_p | ch_p('_'))];
    identifier = lexeme_d[(alpha_p | ch_p('_')) >> *(alnum_p | ch_p('_'))];
    path = word[pushWord] >> *(ch_p('.') >> word[pushWord]);
    // The literal "inf" is accepted only as the first value and is stored as 0. Values after it
    // are separated by ';' and must be real numbers.
    numberValues = (real_p[([this](double v) { OnValue(v); })] |
                    str_p("inf")[([this](const char*, const char*) { OnValue(0.0); })]) >>
                   *(ch_p(';') >> real_p[([this](double v) { OnValue(v); })]);
    // Either bound may be omitted. "<0, 5>" sets both flags, "<, 5>" only the maximum, and "<,>"
    // neither.
    range = ch_p('<') >> !real_p[([this](double v) {
                info.minimum = static_cast<float>(v);
                info.hasMinimum = true;
            })] >>
            ch_p(',') >> !real_p[([this](double v) {
                info.maximum = static_cast<float>(v);
                info.hasMaximum = true;
            })] >>
            ch_p('>');
    // `identifier` is tried first, so "(int)" sets the type and "(3)" sets a precision of 3.
    typeOrPrecision = ch_p('(') >>
                      (identifier[([this](const char* f, const char* l) { OnType(f, l); })] |
                       int_p[([this](int precision) { info.precision = precision; })]) >>
                      ch_p(')');
    label = ch_p('{') >> identifier[([this](const char* f, const char* l) { labelName.assign(f, l); })] >>
            ch_p('=') >> real_p[([this](double v) { info.labels.push_back({labelName, static_cast<float>(v)}); })] >>
            ch_p('}');
    // Full shape: optional '#' (unused), path, optional "[]" (array), values, optional step,
    // range, type or precision, then any number of labels. Example: "#a.b[] 1; 2 0.1 <0, 5> (int)
    // {Off = 0}".
    parameterLine = !ch_p('#')[([this](char) { info.unused = true; })] >> path >>
                    !str_p("[]")[([this](const char*, const char*) { info.array = true; })] >> numberValues >>
                    !real_p[([this](double v) { OnStep(v); })] >> !range >> !typeOrPrecision >> *label;
    // Once '%' matches, the action clears the name parts and array flag before the path is read. A
    // path that follows then names a branch, or, with "[]", an array leaf.
    expandLine = ch_p('%')[([this](char) {
                     nameParts.clear();
                     info.array = false;
                 })] >>
                 path >> !str_p("[]")[([this](const char*, const char*) { info.array = true; })];
    selectLine = ch_p('(') >> path >> ch_p(')');
    // Only the first non-blank character is checked, so anything after '\', '/' or ';' is ignored.
    commentLine = ch_p('\\') | ch_p('/') | ch_p(';');
}

// Walks every part but the last as a branch, creating missing branches; the last part names the
// leaf. `parameterLine` needs at least one word, so `nameParts` is never empty here. A duplicate
// name is logged, but the later line still overwrites the leaf's settings and values.
void TuningControl::CStructLoader::Impl::CommitParameter()
{
    CBranch* branch = &root;
    bool exists = true;
    for (std::size_t i = 0; i + 1 < nameParts.size(); ++i) {
        CBranch* next = branch->FindBranch(nameParts[i]);
        if (!next) {
            exists = false;
            next = &branch->FindOrCreateBranch(nameParts[i]);
        }
        branch = next;
    }
    // The duplicate check runs only when every branch already existed, because a branch created
    // just now cannot hold the leaf.
    if (exists && branch->FindLeaf(nameParts.back())) {
        std::string joined;
        for (std::size_t i = 0; i < nameParts.size(); ++i)
            joined += (i ? "." : "") + nameParts[i];
        LogPrintf(g_Log, "ошибка файла настроек: неуникальное имя параметра ...%s\n", joined.c_str());
    }
    branch->FindOrCreateLeaf(nameParts.back()).SetSettingsAndValues(info, values);
}

// Never creates anything. If a branch on the path or the array leaf is missing, the line has no
// effect and `ParseLine` still reports it as read.
void TuningControl::CStructLoader::Impl::CommitExpand()
{
    CBranch* branch = &root;
    const std::size_t branchParts = info.array ? nameParts.size() - 1 : nameParts.size();
    for (std::size_t i = 0; i < branchParts && branch; ++i)
        branch = branch->FindBranch(nameParts[i]);
    if (!branch)
        return;
    if (!info.array) {
        branch->SetExpanded(true);
    } else if (CLeaf* leaf = branch->FindLeaf(nameParts.back())) {
        leaf->SetExpanded(true);
    }
}

TuningControl::CStructLoader::CStructLoader(CBranch& root) : m_pImpl(std::make_unique<Impl>(root)) {}

TuningControl::CStructLoader::~CStructLoader() = default;

// Empty when no "(path)" line has been read.
const std::vector<std::string>& TuningControl::CStructLoader::GetSelectedPath() const
{
    return m_pImpl->selectedPath;
}

namespace {

// Column just after the parsed text, counted from 1; a tab moves to the column after the next
// multiple of 4.
unsigned ColumnAfter(const char* first, const char* last)
{
    // Example: "ab\tc" moves column 1→2→3, the tab takes it to 3+4-2 = 5, and 'c' gives 6.
    unsigned column = 1;
    for (const char* p = first; p != last; ++p)
        column = *p == '\t' ? column + 4 - (column - 1) % 4 : column + 1;
    return column;
}

bool IsSpace(char c)
{
    // Only these six ASCII characters count as white space; the test does not depend on locale.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

// Tries the parameter, expand and select grammars in that order, then the comment grammar. It
// returns false only when none of them match. A line that is empty or starts with a line break
// counts as blank.
bool TuningControl::CStructLoader::ParseLine(std::string_view line)
{
    Impl& s = *m_pImpl;
    s.Reset();
    if (line.empty() || line.front() == '\n' || line.front() == '\r')
        return true;
    const char* first = line.data();
    const char* last = line.data() + line.size();

    // `hit` means a prefix matched, not necessarily the whole line. For "a 1 xyz", a = 1 is still
    // committed and the leftover text is logged at column `ColumnAfter("a 1")` = 4.
    sc::parse_info<const char*> info = sc::parse(first, last, s.parameterLine, sc::space_p);
    if (info.hit) {
        const char* rest = info.stop;
        while (rest != last && IsSpace(*rest))
            ++rest;
        if (rest != last) {
            // The column is that of the last element's end, before any white space.
            const char* end = info.stop;
            while (end != first && IsSpace(end[-1]))
                --end;
            LogPrintf(g_Log, "%s : %s [Line: %u; Column: %u]\n", "Get", "Error: Expected command or object tag", 1u,
                      ColumnAfter(first, end));
        }
        s.CommitParameter();
        s.Reset();
        return true;
    }
    // The failed parameter attempt may already have pushed path parts through its actions, so they
    // are cleared before the next grammar runs.
    s.nameParts.clear();
    if (sc::parse(first, last, s.expandLine, sc::space_p).hit) {
        s.CommitExpand();
        return true;
    }
    s.nameParts.clear();
    if (sc::parse(first, last, s.selectLine, sc::space_p).hit) {
        // Copied because `nameParts` is cleared on the next line.
        s.selectedPath = s.nameParts;
        return true;
    }
    const char* start = first;
    while (start != last && IsSpace(*start))
        ++start;
    return sc::parse(start, last, s.commentLine).hit;
}

// ---- Writer -----------------------------------------------------------------------------------------

namespace {

// `snprintf` truncates output longer than 127 characters rather than overflowing; a `%.10f` of any
// float fits.
void AppendFormat(std::string& out, const char* format, double value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

std::string ChildName(const std::string& parent, const std::string& child)
{
    // Example: ("", "a") gives "a", and ("a", "b") gives "a.b".
    return parent.empty() ? child : parent + "." + child;
}

}  // namespace

// Writes one line in the grammar `ParseLine` reads, so a saved tree loads back the same way. '#'
// is written when the parameter is marked unused or its first value is not marked used.
void TuningControl::CLeaf::Write(std::string& out, const std::string& fullName) const
{
    if (m_Info.unused || !m_First.used)
        out += '#';
    out += fullName;
    if (m_Info.array)
        out += "[]";
    AppendFormat(out, " %.10f", m_First.currentValue);
    for (const CValue& value : m_Rest)
        AppendFormat(out, "; %.10f", value.currentValue);
    if (m_Info.stepExponent != 0)
        AppendFormat(out, " %.10f", std::pow(10.0f, static_cast<float>(m_Info.stepExponent)));
    if (m_Info.hasMinimum || m_Info.hasMaximum) {
        out += " <";
        if (m_Info.hasMinimum)
            AppendFormat(out, "%.10f", m_Info.minimum);
        // The comma is written even when a bound is missing, so "<0.0000000000, >" reads back with
        // only a minimum.
        out += ", ";
        if (m_Info.hasMaximum)
            AppendFormat(out, "%.10f", m_Info.maximum);
        out += ">";
    }
    // A float precision of -5 is left out; any other float precision is written as a number. Int
    // and bool write their type name, which the identifier branch reads back.
    if (m_Info.type == kTypeFloat && m_Info.precision != -5)
        out += " (" + std::to_string(m_Info.precision) + ")";
    else if (m_Info.type == kTypeInt)
        out += " (int)";
    else if (m_Info.type == kTypeBool)
        out += " (bool)";
    for (const CLabel& label : m_Info.labels) {
        out += " {" + label.name + " = ";
        // Label values use `%f`, which gives six decimals.
        AppendFormat(out, "%f", label.value);
        out += "}";
    }
    out += "\n";
}

void TuningControl::CLeaf::WriteExpanded(std::string& out, const std::string& fullName) const
{
    // Only array leaves get an expand line, matching the "[]" case of `CommitExpand`.
    if (m_Info.array && m_bExpanded)
        out += "%" + fullName + "[] \n";
}

void TuningControl::CBranch::Write(std::string& out, const std::string& fullName) const
{
    // Depth first, with all branches before leaves at each level, in the maps' iteration order.
    for (const auto& [name, branch] : m_Branches)
        branch->Write(out, ChildName(fullName, name));
    for (const auto& [name, leaf] : m_Leaves)
        leaf->Write(out, ChildName(fullName, name));
}

void TuningControl::CBranch::WriteExpanded(std::string& out, const std::string& fullName) const
{
    // The root has an empty name and is never written; `FinishLoad` expands it anyway.
    if (m_bExpanded && !fullName.empty())
        out += "%" + fullName + " \n";
    for (const auto& [name, branch] : m_Branches)
        branch->WriteExpanded(out, ChildName(fullName, name));
    for (const auto& [name, leaf] : m_Leaves)
        leaf->WriteExpanded(out, ChildName(fullName, name));
}

// Parameter lines come before expand lines because `CommitExpand` creates nothing and needs the
// branches and leaves to exist already. The select line comes last.
std::string TuningControl::WriteText() const
{
    std::string text;
    m_Root.Write(text, "");
    m_Root.WriteExpanded(text, "");
    if (!m_Current.path.empty())
        text += "(" + m_Current.path + ") \n";
    return text;
}

bool TuningControl::IsModified() const
{
    // An edit that the editor's filter hides at the moment does not count (Save still writes it
    // when something shown was edited too).
    return m_Root.IsModified();
}

// Writes the text to `fileName` + ".tmp`", then shifts the numbered backups, copies the current
// file to backup 1, and renames the temporary file over `fileName`.
bool TuningControl::Save(const std::string& fileName)
{
    namespace fs = std::filesystem;
    // Lines end in CR LF on every machine, so a saved file has the same bytes wherever it is made.
    std::string text;
    for (char c : WriteText()) {
        if (c == '\n')
            text += '\r';
        text += c;
    }

    const std::string temporary = fileName + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        LogPrintf(g_Log, "FAILED to create tuning file \"%s\"\n", temporary.c_str());
        return false;
    }
    // `fflush` is checked too, because buffered data can fail to reach the file only when it is
    // flushed.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    // Every filesystem call uses the `error_code` overload, so failures are reported through
    // `error` and never thrown. The object is reused across calls, so it reflects only the latest
    // one.
    std::error_code error;
    if (!written || !closed) {
        // The previous file stays untouched: a torn save never replaces it.
        LogPrintf(g_Log, "FAILED to write tuning file \"%s\"\n", temporary.c_str());
        fs::remove(temporary, error);
        return false;
    }

    auto backup = [&](int n) { return fileName + ".bak" + std::to_string(n); };
    // ".bak5" is dropped, then 4→5 down to 1→2. Missing backups make a rename fail quietly. After
    // a save, ".bak1" holds the file as it was before that save.
    fs::remove(backup(5), error);
    for (int n = 4; n >= 1; --n)
        fs::rename(backup(n), backup(n + 1), error);
    // The old file is copied rather than moved to backup 1, so that fileName exists at every moment;
    // the rename below replaces it in one step.
    if (fs::exists(fileName, error) && !fs::copy_file(fileName, backup(1), fs::copy_options::overwrite_existing, error))
        LogPrintf(g_Log, "FAILED to back up tuning file \"%s\": %s\n", fileName.c_str(), error.message().c_str());
    // A failed backup only logs; the save still goes ahead here.
    fs::rename(temporary, fileName, error);
    if (error) {
        LogPrintf(g_Log, "FAILED to replace tuning file \"%s\": %s\n", fileName.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

// ---- Loading ----------------------------------------------------------------------------------------

bool TuningControl::LoadLines(const std::vector<std::string_view>& lines)
{
    // A bad line is reported and skipped; the lines after it still count.
    bool allRead = true;
    // The line numbers in the message are counted from 1.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (m_pLoader->ParseLine(lines[i]))
            continue;
        allRead = false;
        std::string_view shown = lines[i];
        // Trailing CR and LF are stripped so the log shows only the line's text.
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n'))
            shown.remove_suffix(1);
        LogPrintf(g_Log, "ошибка описания параметра в строке %i '%.*s'\n", static_cast<int>(i + 1),
                  static_cast<int>(shown.size()), shown.data());
    }
    return allRead;
}

void TuningControl::FinishLoad()
{
    // The root is expanded so the top level is visible, then the path from the last "(path)" line
    // is selected.
    m_Root.SetExpanded(true);
    SelectPath(m_pLoader->GetSelectedPath(), -1);
}

bool TuningControl::LoadFromText(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        // Splits on '\n' only. A '\r' left at a line's end is skipped as white space by the
        // grammars, and text ending in '\n' yields a final empty line, which counts as blank.
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const bool ok = LoadLines(lines);
    // Runs even when some lines failed, so the loaded part is still expanded and selected.
    FinishLoad();
    return ok;
}

bool TuningControl::LoadFromResource()
{
    const platform::system::ResourceBlock* resource = platform::system::FindResource("CONTROLFILE", "#108");
    if (!resource) {
        LogPrintf(g_Log, "FAILED to find the tuning resource CONTROLFILE 108\n");
        // `FinishLoad` still runs, so the tree ends up in the same state as after loading empty
        // text.
        FinishLoad();
        return false;
    }
    return LoadFromText(std::string_view(reinterpret_cast<const char*>(resource->data), resource->size));
}
