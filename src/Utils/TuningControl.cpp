// The tuning tree, parameter access, links and redirects.

#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "Foundation/Log.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

// ---- Settings and values ----------------------------------------------------------------------

void TuningControl::CParameterInfo::Normalize()
{
    // Int parameters keep only nonnegative step exponents and precisions. Bool parameters have
    // neither, and other types pass unchanged.
    if (type == kTypeInt) {
        stepExponent = std::max(stepExponent, 0);
        precision = std::max(precision, 0);
    } else if (type == kTypeBool) {
        stepExponent = 0;
        precision = 0;
    }
}

int TuningControl::CParameterInfo::FindLabel(float value) const
{
    // A value matches within half of 10^precision. With precision 0 the tolerance is 0.5, so 2.3
    // matches a label at 2 but 2.6 does not. The first matching label wins, and no labels gives
    // -1.
    const float tolerance = 0.5f * std::pow(10.0f, static_cast<float>(precision));
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (std::fabs(labels[i].value - value) < tolerance)
            return static_cast<int>(i);
    return -1;
}

void TuningControl::CValue::SetValue(float x)
{
    // Without settings the value is stored as given. The minimum is applied before the maximum, so
    // when the bounds conflict the maximum wins; bool values then collapse to 0 or 1.
    currentValue = x;
    if (!settings)
        return;
    if (settings->hasMinimum)
        currentValue = std::max(settings->minimum, currentValue);
    if (settings->hasMaximum)
        currentValue = std::min(settings->maximum, currentValue);
    if (settings->type == kTypeBool)
        currentValue = std::fabs(currentValue) > 1e-10f ? 1.0f : 0.0f;
}

std::string TuningControl::CValue::GetValueText() const
{
    // Text being edited is returned unchanged in place of the value.
    if (!editText.empty())
        return editText;
    const int type = settings ? settings->type : kTypeFloat;
    if (showLabel) {
        const int label = settings ? settings->FindLabel(currentValue) : -1;
        // While showLabel is set, a value with no matching label, or with no settings at all,
        // shows as --Undefined--.
        return label >= 0 ? settings->labels[static_cast<std::size_t>(label)].name : "--Undefined--";
    }
    char text[64];
    switch (type) {
    case kTypeFloat:
        // Ten decimals whatever the magnitude: 0.5 prints as 0.5000000000.
        std::snprintf(text, sizeof text, "%.10f", static_cast<double>(currentValue));
        return text;
    case kTypeInt:
        // Truncated toward zero as a cast would, but printed from the float: values beyond the int
        // range (a file may hold 1e10) have no int to convert to. Adding 0 turns -0 into 0.
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(std::trunc(currentValue)) + 0.0);
        return text;
    case kTypeBool:
        return std::fabs(currentValue) > 1e-10f ? "true" : "false";
    default:
        // An unknown type is logged and yields an empty string.
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
        return {};
    }
}

// ---- Leaves ---------------------------------------------------------------------------------------

TuningControl::CLeaf::CLeaf()
{
    // Each value's settings points into this leaf's own m_Info, so values read their bounds and
    // labels from the leaf that holds them.
    m_First.settings = &m_Info;
}

TuningControl::CValue TuningControl::CLeaf::MakeValue(float value) const
{
    CValue made;
    // fileValue and currentValue start equal, so a new value does not count as modified until it
    // is changed.
    made.fileValue = value;
    made.currentValue = value;
    made.settings = &m_Info;
    made.showLabel = m_Info.FindLabel(value) >= 0;
    return made;
}

void TuningControl::CLeaf::SetSettingsAndValues(const CParameterInfo& info, const std::vector<float>& values)
{
    m_Info = info;
    // Values are taken raw through MakeValue, not through SetValue, so a file value outside the
    // bounds stays as loaded.
    m_Info.Normalize();
    m_Rest.clear();
    // The leaf keeps at least one value: an empty list leaves a single 0 in m_First, and m_Rest
    // holds the values after it.
    m_First = MakeValue(values.empty() ? 0.0f : values.front());
    for (std::size_t i = 1; i < values.size(); ++i)
        m_Rest.push_back(MakeValue(values[i]));
}

void TuningControl::CLeaf::InsertValue(int position)
{
    // Clamped to 0..count, so any position is accepted. With three values, position 2 goes to
    // m_Rest index 1 and becomes value 2; position 0 pushes the old first value to the front of
    // m_Rest.
    position = std::clamp(position, 0, GetValueCount());
    const CValue fresh = MakeValue(0.0f);
    if (position == 0) {
        m_Rest.insert(m_Rest.begin(), m_First);
        m_First = fresh;
    } else {
        m_Rest.insert(m_Rest.begin() + (position - 1), fresh);
    }
}

bool TuningControl::CLeaf::RemoveValue(int position)
{
    // The last remaining value cannot be removed, and an out-of-range position is refused without
    // change.
    if (GetValueCount() < 2 || position < 0 || position >= GetValueCount())
        return false;
    if (position == 0) {
        m_First = m_Rest.front();
        // The promoted value's settings are pointed at this leaf's m_Info.
        m_First.settings = &m_Info;
        m_Rest.erase(m_Rest.begin());
    } else {
        m_Rest.erase(m_Rest.begin() + (position - 1));
    }
    return true;
}

bool TuningControl::CLeaf::IsModified() const
{
    // The single-precision machine epsilon, used as an absolute difference: a value that differs
    // from its file value by more than this, in any position, makes the leaf modified.
    constexpr float kEpsilon = 1.1920929e-7f;
    for (int i = 0; i < GetValueCount(); ++i) {
        const CValue& value = GetValue(i);
        if (std::fabs(value.currentValue - value.fileValue) > kEpsilon)
            return true;
    }
    return false;
}

// ---- Branches -------------------------------------------------------------------------------------

void TuningControl::CBranch::SetExpanded(bool expanded)
{
    m_bExpanded = expanded;
    // An explicit expand or collapse drops the filter-opened flag on this branch and, through
    // ForEachNode, on each branch below it. Only m_bExpanded then decides, until the filter opens
    // them again.
    m_bOpenedByFilter = false;
    for (auto& [name, branch] : m_Branches)
        branch->ForEachNode([](CNode& node) {
            if (node.GetType() == kNodeBranch)
                static_cast<CBranch&>(node).m_bOpenedByFilter = false;
        });
}

bool TuningControl::CBranch::IsOpenedByFilterBelow() const
{
    // Recursive over child branches only, since leaves carry no opened flag.
    for (const auto& [name, branch] : m_Branches)
        if (branch->m_bOpenedByFilter || branch->IsOpenedByFilterBelow())
            return true;
    return false;
}

bool TuningControl::CBranch::IsExpanded() const
{
    // A branch shows as expanded if it was opened itself, was opened by the filter, or holds a
    // branch the filter opened at any depth.
    return m_bExpanded || m_bOpenedByFilter || IsOpenedByFilterBelow();
}

bool TuningControl::CBranch::IsUnused() const
{
    // The root is never unused. A non-root branch is unused only when every child is, which holds
    // vacuously for an empty one.
    if (m_bRoot)
        return false;
    for (const auto& [name, branch] : m_Branches)
        if (!branch->IsUnused())
            return false;
    for (const auto& [name, leaf] : m_Leaves)
        if (!leaf->IsUnused())
            return false;
    return true;
}

bool TuningControl::CBranch::IsVisible() const
{
    // Likewise the root is always visible, and an empty non-root branch never is.
    if (m_bRoot)
        return true;
    for (const auto& [name, branch] : m_Branches)
        if (branch->IsVisible())
            return true;
    for (const auto& [name, leaf] : m_Leaves)
        if (leaf->IsVisible())
            return true;
    return false;
}

void TuningControl::CBranch::MarkUnused()
{
    // Branches hold no flag of their own; marking reaches each leaf below.
    for (auto& [name, branch] : m_Branches)
        branch->MarkUnused();
    for (auto& [name, leaf] : m_Leaves)
        leaf->MarkUnused();
}

void TuningControl::CBranch::SetFilterVisible(bool visible)
{
    // The filter flag likewise lives only on leaves, and this passes it to each one below.
    for (auto& [name, branch] : m_Branches)
        branch->SetFilterVisible(visible);
    for (auto& [name, leaf] : m_Leaves)
        leaf->SetFilterVisible(visible);
}

TuningControl::CBranch* TuningControl::CBranch::FindBranch(std::string_view name) const
{
    // Linear search, in insertion order, over the child list; a miss gives nullptr.
    for (const auto& [childName, branch] : m_Branches)
        if (childName == name)
            return branch.get();
    return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(std::string_view name) const
{
    for (const auto& [childName, leaf] : m_Leaves)
        if (childName == name)
            return leaf.get();
    return nullptr;
}

TuningControl::CBranch& TuningControl::CBranch::FindOrCreateBranch(std::string_view name)
{
    if (CBranch* found = FindBranch(name))
        return *found;
    // New children are appended, so the tree keeps the order in which parameters were first made.
    // The lookup above keeps names unique within a branch.
    m_Branches.emplace_back(std::string(name), std::make_unique<CBranch>());
    return *m_Branches.back().second;
}

TuningControl::CLeaf& TuningControl::CBranch::FindOrCreateLeaf(std::string_view name)
{
    if (CLeaf* found = FindLeaf(name))
        return *found;
    m_Leaves.emplace_back(std::string(name), std::make_unique<CLeaf>());
    return *m_Leaves.back().second;
}

bool TuningControl::CBranch::IsModified() const
{
    for (const auto& [name, branch] : m_Branches)
        if (branch->IsModified())
            return true;
    // Only what the editor's filter shows counts; whether the parameter is in use does not.
    for (const auto& [name, leaf] : m_Leaves)
        if (leaf->m_bFilterVisible && leaf->IsModified())
            return true;
    return false;
}

void TuningControl::CBranch::ForEachNode(const std::function<void(CNode&)>& visit)
{
    // Pre-order: the branch itself, then each sub-branch with all it holds, then this branch's own
    // leaves.
    visit(*this);
    for (auto& [name, branch] : m_Branches)
        branch->ForEachNode(visit);
    for (auto& [name, leaf] : m_Leaves)
        visit(*leaf);
}

// ---- Links ------------------------------------------------------------------------------------------

void TuningControl::CLinkHandle::Unlink()
{
    // m_Owner shares the slot holding the control's address. The destructor nulls that slot, so a
    // handle that outlives its control unlinks nothing.
    if (auto owner = m_Owner.lock(); owner && *owner)
        (*owner)->RemoveLink(m_Id);
    // After the reset, later Unlink calls do nothing and IsLinked returns false.
    m_Owner.reset();
}

bool TuningControl::CLinkHandle::IsLinked() const
{
    auto owner = m_Owner.lock();
    if (!owner || !*owner)
        return false;
    // Scans every table for the id rather than m_LinksById.
    for (const LinkTable& table : (*owner)->m_Links)
        for (const auto& [name, record] : table)
            if (record->id == m_Id)
                return true;
    return false;
}

TuningControl::CScopedLink& TuningControl::CScopedLink::operator=(CScopedLink&& other) noexcept
{
    if (this != &other) {
        // The link held before the move is dropped. other is left with an empty handle, so its own
        // destruction cannot unlink the link taken over.
        m_Handle.Unlink();
        m_Handle = std::exchange(other.m_Handle, {});
    }
    return *this;
}

// m_pSelf is the shared slot that every CLinkHandle watches. The root is flagged so it always
// counts as visible and in use.
TuningControl::TuningControl()
    : m_pLoader(std::make_unique<CStructLoader>(m_Root)),
      m_pFilter(std::make_unique<CVisibleFilter>(m_Root)),
      m_pSelf(std::make_shared<TuningControl*>(this))
{
    m_Root.m_bRoot = true;
}

// Clearing the slot rather than freeing it lets handles that still hold it see that the control is
// gone.
TuningControl::~TuningControl()
{
    *m_pSelf = nullptr;
}

// Splits on every dot and keeps empty parts. a.b.c gives a, b, c; a..b gives a, an empty part, b;
// an empty name gives one empty part, so parts is never empty.
std::vector<std::string> TuningControl::SplitName(std::string_view name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        if (dot == std::string_view::npos) {
            parts.emplace_back(name.substr(start));
            return parts;
        }
        parts.emplace_back(name.substr(start, dot - start));
        start = dot + 1;
    }
}

TuningControl::CLeaf* TuningControl::FindLeaf(const std::string& name) const
{
    const std::vector<std::string> parts = SplitName(name);
    const CBranch* branch = &m_Root;
    // All parts but the last name branches, and the last names the leaf. A missing branch ends the
    // search, and nothing is created.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        branch = branch->FindBranch(parts[i]);
        if (!branch)
            return nullptr;
    }
    return branch->FindLeaf(parts.back());
}

bool TuningControl::HasParameter(const std::string& name) const
{
    return FindLeaf(name) != nullptr;
}

TuningControl::CLeaf* TuningControl::FindOrCreateLeaf(const std::string& name)
{
    const std::vector<std::string> parts = SplitName(name);
    CBranch* branch = &m_Root;
    // Creates any missing branch along the path, so the leaf always exists afterward.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        branch = &branch->FindOrCreateBranch(parts[i]);
    return &branch->FindOrCreateLeaf(parts.back());
}

TuningControl::CLeaf* TuningControl::Use(const std::string& name)
{
    CLeaf* leaf = FindOrCreateLeaf(name);
    // Marks the parameter as in use on the leaf and on its first value, creating it if needed.
    leaf->GetInfo().unused = false;
    leaf->GetValue(0).used = true;
    return leaf;
}

float& TuningControl::Get(const std::string& name, float defaultValue)
{
    // The default is written only when the parameter did not exist yet; an existing one keeps its
    // current value.
    if (!HasParameter(name))
        FindOrCreateLeaf(name)->GetValue(0).currentValue = defaultValue;
    // The reference aliases the stored current value, so a write through it bypasses SetValue's
    // bounds.
    return Use(name)->GetValue(0).currentValue;
}

TuningControl::CLinkHandle TuningControl::FileLink(std::vector<std::string> names,
                                                   std::function<void(const float*)> call)
{
    auto record = std::make_shared<CLinkRecord>();
    record->id = m_NextLinkId++;
    record->names = std::move(names);
    record->call = std::move(call);
    // Links are filed by how many names they take: one to five names use tables 0 to 4. The record
    // is filed under each of its names, so a change to any one of them finds it.
    LinkTable& table = m_Links[record->names.size() - 1];
    for (const std::string& name : record->names)
        table.emplace(name, record);
    // m_LinksById holds the record only weakly, and the tables own it.
    m_LinksById.emplace(record->id, record);
    // Parameters are made last name first, as the registrations have always done.
    for (auto it = record->names.rbegin(); it != record->names.rend(); ++it)
        Use(*it);
    CLinkHandle handle(m_pSelf, record->id);
    // The callback runs once straight away with the present values, before the handle is returned.
    CallRecord(*record);
    return handle;
}

void TuningControl::CallRecord(const CLinkRecord& record)
{
    // Slots past the link's name count stay 0, and Use creates any parameter that is missing.
    float values[5] = {};
    for (std::size_t i = 0; i < record.names.size(); ++i)
        values[i] = Use(record.names[i])->GetValue(0).currentValue;
    record.call(values);
}

TuningControl::CLinkHandle TuningControl::AddParameterLink(const std::string& name, Link1 link)
{
    // An empty callable would throw on every later edit; it is refused before it is filed.
    if (!link)
        throw std::bad_function_call();
    // The typed callback is wrapped to take the value array, so every link kind shares
    // CLinkRecord::call.
    return FileLink({name}, [link = std::move(link)](const float* v) { link(v[0]); });
}

TuningControl::CLinkHandle TuningControl::AddParameterLink2(const std::string& name1, const std::string& name2,
                                                            Link2 link)
{
    if (!link)
        throw std::bad_function_call();
    return FileLink({name1, name2}, [link = std::move(link)](const float* v) { link(v[0], v[1]); });
}

TuningControl::CLinkHandle TuningControl::AddParameterLink3(const std::string& name1, const std::string& name2,
                                                            const std::string& name3, Link3 link)
{
    if (!link)
        throw std::bad_function_call();
    return FileLink({name1, name2, name3}, [link = std::move(link)](const float* v) { link(v[0], v[1], v[2]); });
}

TuningControl::CLinkHandle TuningControl::AddParameterLink4(const std::string& name1, const std::string& name2,
                                                            const std::string& name3, const std::string& name4,
                                                            Link4 link)
{
    if (!link)
        throw std::bad_function_call();
    return FileLink({name1, name2, name3, name4},
                    [link = std::move(link)](const float* v) { link(v[0], v[1], v[2], v[3]); });
}

TuningControl::CLinkHandle TuningControl::AddParameterLink5(const std::string& name1, const std::string& name2,
                                                            const std::string& name3, const std::string& name4,
                                                            const std::string& name5, Link5 link)
{
    if (!link)
        throw std::bad_function_call();
    return FileLink({name1, name2, name3, name4, name5},
                    [link = std::move(link)](const float* v) { link(v[0], v[1], v[2], v[3], v[4]); });
}

void TuningControl::RemoveLink(uint64_t id)
{
    // An unknown or already removed id does nothing.
    const auto found = m_LinksById.find(id);
    if (found == m_LinksById.end())
        return;
    const std::shared_ptr<CLinkRecord> record = found->second.lock();
    m_LinksById.erase(found);
    if (!record)
        return;
    // Clearing linked stops calls to this record from any list already collected by the
    // CallParameterLinks overloads or CallAllParameterLinks.
    record->linked = false;
    LinkTable& table = m_Links[record->names.size() - 1];
    for (const std::string& name : record->names)
        for (auto [it, end] = table.equal_range(name); it != end;)
            it = it->second == record ? table.erase(it) : std::next(it);
}

// Records are collected before any is called and skipped once unlinked, so a link may unlink
// others (or destroy their owners) while the calls run.
void TuningControl::CallParameterLinks(const std::string& name, float value)
{
    // The change handler sees the new value before any link runs.
    if (m_pChangeHandler)
        m_pChangeHandler->OnParameterChanged(name, value);
    // Single-name links get value as passed, not the stored one. Links over several names read
    // stored values through CallRecord, so they see value only if it has already been stored.
    std::vector<std::shared_ptr<CLinkRecord>> single;
    for (auto [it, end] = m_Links[0].equal_range(name); it != end; ++it)
        single.push_back(it->second);
    for (const auto& record : single)
        if (record->linked)
            record->call(&value);
    std::vector<std::shared_ptr<CLinkRecord>> multi;
    for (std::size_t t = 1; t < 5; ++t)
        for (auto [it, end] = m_Links[t].equal_range(name); it != end; ++it)
            multi.push_back(it->second);
    for (const auto& record : multi)
        if (record->linked)
            CallRecord(*record);
}

void TuningControl::CallParameterLinks(const std::string& name)
{
    // Reads the stored value and runs links of every size in table order, without telling the
    // change handler.
    const float value = Use(name)->GetValue(0).currentValue;
    std::vector<std::shared_ptr<CLinkRecord>> records;
    for (std::size_t t = 0; t < 5; ++t)
        for (auto [it, end] = m_Links[t].equal_range(name); it != end; ++it)
            records.push_back(it->second);
    for (const auto& record : records) {
        if (!record->linked)
            continue;
        if (record->names.size() == 1) {
            float v = value;
            record->call(&v);
        } else {
            CallRecord(*record);
        }
    }
}

void TuningControl::CallAllParameterLinks()
{
    // A link over several names is filed once per name, so it is collected and called once for
    // each: a link over two names runs twice.
    std::vector<std::shared_ptr<CLinkRecord>> records;
    for (const LinkTable& table : m_Links)
        for (const auto& [name, record] : table)
            records.push_back(record);
    for (const auto& record : records)
        if (record->linked)
            CallRecord(*record);
}

namespace {

constexpr std::size_t kMaxRedirectedNameLength = 256;

// "&" is the whole match, a backslash and digit n group n, a backslash and another character that
// character; a final backslash ends the result.
std::string FormatRedirect(const std::smatch& match, const std::string& format)
{
    std::string out;
    // For example, format new.\1 on a match of old.x whose group 1 is x gives new.x, and & alone
    // copies old.x. Only one digit is read, so \12 gives group 1 followed by 2.
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '&') {
            out += match.str(0);
        } else if (c == '\\') {
            if (++i >= format.size())
                break;
            const char next = format[i];
            if (next >= '0' && next <= '9') {
                const std::size_t group = static_cast<std::size_t>(next - '0');
                // A group number beyond the pattern's groups adds nothing.
                if (group < match.size())
                    out += match.str(group);
            } else {
                out += next;
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void TuningControl::AddRedirect(const std::string& pattern, const std::string& format)
{
    // Redirects accumulate, and the scan below tries them in the order they were added.
    m_Redirects.emplace_back(MakeRegex(pattern, std::regex::ECMAScript), format);

    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newNames;
    // upper_bound skips to the next distinct name, so each name is tested once however many links
    // it has. Only single-name links are considered.
    for (auto it = m_Links[0].begin(); it != m_Links[0].end(); it = m_Links[0].upper_bound(it->first)) {
        const std::string& name = it->first;
        // Names come from scene and settings files. The matcher backtracks and recurses over the
        // name's characters, so a name of any length must not reach it; real ones are far shorter.
        if (name.size() > kMaxRedirectedNameLength)
            continue;
        for (const auto& [expression, redirectFormat] : m_Redirects) {
            std::smatch match;
            if (!RegexMatch(name, match, expression))
                continue;
            std::string target = FormatRedirect(match, redirectFormat);
            if (!target.empty()) {
                moves.emplace_back(name, target);
                newNames.insert(target);
            }
            // The first matching redirect decides, even when its result is empty and no move
            // happens.
            break;
        }
    }
    // Moves are applied after the scan, so the table is not changed while it is walked.
    for (const auto& [oldName, newName] : moves) {
        auto [begin, end] = m_Links[0].equal_range(oldName);
        std::vector<std::shared_ptr<CLinkRecord>> moved;
        for (auto it = begin; it != end; ++it)
            moved.push_back(it->second);
        m_Links[0].erase(begin, end);
        for (auto& record : moved) {
            // The record keeps its id, so handles still reach it after the rename.
            record->names[0] = newName;
            m_Links[0].emplace(newName, record);
        }
        // The old parameter stays in the tree but is marked unused.
        FindOrCreateLeaf(oldName)->MarkUnused();
    }
    for (const std::string& name : newNames) {
        // Each new target is made and marked in use. Its links, the moved ones included, then run
        // once with its stored value.
        Use(name);
        CallParameterLinks(name);
    }
}

const std::string& TuningControl::GetFilterText() const
{
    // Reads the filter's text directly; the filter is owned by this control through m_pFilter.
    return m_pFilter->m_Text;
}
