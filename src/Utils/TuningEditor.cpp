// The on-screen tuning editor: line numbering, selection, drawing, keys and the name filter.

#include "Utils/TuningControl.h"

#include <boost/spirit/include/classic_core.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace sc = boost::spirit::classic;

namespace {

// The root line has an empty path, so top-level children get a bare name and deeper ones a dotted
// path such as "Camera.Fov".
std::string ChildPath(const std::string& parent, const std::string& child)
{
    return parent.empty() ? child : parent + "." + child;
}

FontColor Highlight(const FontColor& color, const TuningDrawSettings& settings, bool active)
{
    if (!active)
        return color;
    // The active line gets activeAdd added to each channel, capped at 1, with alpha forced to 1;
    // inactive lines keep their colour unchanged.
    return {std::min(color.r + settings.activeAdd.r, 1.0f), std::min(color.g + settings.activeAdd.g, 1.0f),
            std::min(color.b + settings.activeAdd.b, 1.0f), 1.0f};
}

// One line of the list: pieces of text drawn left to right, then the background behind them.
class LineWriter {
public:
    LineWriter(IOverlayFont& font, const TuningDrawSettings& settings, int line, int depth, int selectedLine)
        : m_Font(font), m_Settings(settings)
    {
        m_Height = static_cast<float>(font.GetLineHeight()) * settings.fontScale;
        m_X0 = static_cast<float>(depth * settings.tabShift) + settings.posX;
        m_X = m_X0;
        m_Y = m_Height * static_cast<float>(line - selectedLine) + settings.posY;
    }

    // Places text at an absolute position. DrawHeader uses this form because the header belongs to
    // no list line.
    LineWriter(IOverlayFont& font, const TuningDrawSettings& settings, float x, float y)
        : m_Font(font), m_Settings(settings), m_X0(x), m_X(x), m_Y(y)
    {
        m_Height = static_cast<float>(font.GetLineHeight()) * settings.fontScale;
    }

    // DrawText's return value is added to the pen position, so consecutive pieces sit side by
    // side.
    void Text(const std::string& text, const FontColor& color)
    {
        m_X += static_cast<float>(m_Font.DrawText(text.c_str(), {m_X, m_Y}, color, m_Settings.fontScale));
    }

    // The rectangle is drawn at destruction, once m_X has reached the end of the last piece, so it
    // spans all the text written. The margins widen it on each side, and the corners are truncated
    // to int.
    ~LineWriter()
    {
        if (!m_Settings.backgroundOn)
            return;
        const float mx = m_Settings.backgroundMarginX;
        const float my = m_Settings.backgroundMarginY;
        m_Font.DrawRect(static_cast<int>(m_X0 - mx), static_cast<int>(m_Y - my), static_cast<int>(m_X + mx),
                        static_cast<int>(m_Y + m_Height + my), m_Settings.background);
    }

private:
    IOverlayFont& m_Font;
    const TuningDrawSettings& m_Settings;
    float m_Height = 0.0f;
    float m_X0 = 0.0f;
    float m_X = 0.0f;
    float m_Y = 0.0f;
};

bool InWindow(int line, int selectedLine, const TuningDrawSettings& settings)
{
    return std::abs(line - selectedLine) <= settings.linesShown;
}

// A number formatted like a value of the parameter: its label when one matches.
std::string SettingText(const TuningControl::CParameterInfo& info, float number)
{
    // A throwaway value borrows GetValueText's formatting, so steps and range bounds print the way
    // the parameter's values do, including labels.
    TuningControl::CValue value;
    value.settings = &info;
    value.currentValue = number;
    value.showLabel = info.FindLabel(number) >= 0;
    return value.GetValueText();
}

std::string DetailsText(const TuningControl::CParameterInfo& info, bool active, bool showDetails)
{
    // Only the active line shows step and range, and only while details are on; every other line
    // shows "(..)".
    if (!active || !showDetails)
        return "(..)";
    std::string text = "(";
    // The step is 10 to the stepExponent. For example, an exponent of -2 prints the step as 0.01.
    text += SettingText(info, std::pow(10.0f, static_cast<float>(info.stepExponent)));
    if (info.hasMinimum || info.hasMaximum) {
        text += " [";
        // A side of the range that is not set prints as "..".
        text += info.hasMinimum ? SettingText(info, info.minimum) : "..";
        text += " - ";
        text += info.hasMaximum ? SettingText(info, info.maximum) : "..";
        text += "]";
    }
    return text + ")";
}

}  // namespace

// ---- Lines ----------------------------------------------------------------------------------------

int TuningControl::CBranch::GetLineCount() const
{
    // A hidden branch, together with everything below it, takes no lines. The order counted here,
    // branches then leaves, is the order that GetLine, DrawLine and LineOfPath also follow.
    if (!IsVisible())
        return 0;
    int count = 1;
    if (IsExpanded()) {
        for (const auto& [name, branch] : m_Branches)
            count += branch->GetLineCount();
        for (const auto& [name, leaf] : m_Leaves)
            count += leaf->GetLineCount();
    }
    return count;
}

int TuningControl::CLeaf::GetLineCount() const
{
    if (!IsVisible())
        return 0;
    // A collapsed array or a single value takes one line. An expanded array takes one header line
    // plus one line per value.
    return m_Info.array && m_bExpanded ? 1 + GetValueCount() : 1;
}

TuningControl::CLineRecord TuningControl::CBranch::GetLine(int line, const std::string& path)
{
    if (line == 0)
        return {this, -1, path};
    // start is the line where the next child begins, counted within this branch. The leaves
    // continue from where the sub-branches ended because both lambda calls share it.
    int start = 1;
    auto visit = [&](auto& children) -> CLineRecord {
        for (auto& [name, child] : children) {
            const int count = child->GetLineCount();
            if (line < start + count)
                return child->GetLine(line - start, ChildPath(path, name));
            start += count;
        }
        return {};
    };
    // A collapsed branch shows only its own line, so any higher line number yields an empty record
    // with a null node.
    if (!IsExpanded())
        return {};
    if (CLineRecord found = visit(m_Branches); found.node)
        return found;
    return visit(m_Leaves);
}

TuningControl::CLineRecord TuningControl::CLeaf::GetLine(int line, const std::string& path)
{
    return {this, m_Info.array ? line - 1 : 0, path};
}

// ---- Drawing ----------------------------------------------------------------------------------------

void TuningControl::CBranch::DrawLine(IOverlayFont& font, const TuningDrawSettings& settings, int line, int depth,
                                      const std::string& name, int selectedLine, bool showDetails) const
{
    if (!IsVisible())
        return;
    const bool expanded = IsExpanded();
    // The branch line can lie outside the window while some of its children are still inside it,
    // so the function does not return here.
    if (InWindow(line, selectedLine, settings)) {
        LineWriter writer(font, settings, line, depth, selectedLine);
        writer.Text((expanded ? "- " : "+ ") + name, Highlight(settings.branches, settings, m_bActive));
    }
    if (!expanded)
        return;
    int next = line + 1;
    auto draw = [&](const auto& children) {
        for (const auto& [childName, child] : children) {
            const int count = child->GetLineCount();
            // Children entirely outside the window are skipped.
            if (count > 0 && next + count - 1 >= selectedLine - settings.linesShown &&
                next <= selectedLine + settings.linesShown)
                child->DrawLine(font, settings, next, depth + 1, childName, selectedLine, showDetails);
            next += count;
        }
    };
    draw(m_Branches);
    draw(m_Leaves);
}

void TuningControl::CLeaf::DrawLine(IOverlayFont& font, const TuningDrawSettings& settings, int line, int depth,
                                    const std::string& name, int selectedLine, bool showDetails) const
{
    if (!IsVisible())
        return;
    // Booleans get no details text.
    const bool hasDetails = m_Info.type != kTypeBool;
    if (!m_Info.array) {
        if (!InWindow(line, selectedLine, settings))
            return;
        // The selection marks the node active, and m_SelectedValue tells which of the leaf's lines
        // carries it.
        const bool active = m_bActive && m_SelectedValue == 0;
        LineWriter writer(font, settings, line, depth, selectedLine);
        writer.Text(name + " = ", Highlight(settings.leaves, settings, active));
        writer.Text(m_First.GetValueText(), Highlight(settings.values, settings, active));
        writer.Text(" ", settings.leaves);
        if (hasDetails)
            writer.Text(DetailsText(m_Info, active, showDetails), Highlight(settings.details, settings, active));
        return;
    }
    if (InWindow(line, selectedLine, settings)) {
        // The header line of an array is highlighted only when the selection is on the header
        // itself (-1).
        const bool active = m_bActive && m_SelectedValue == -1;
        LineWriter writer(font, settings, line, depth, selectedLine);
        writer.Text((m_bExpanded ? "- " : "+ ") + name, Highlight(settings.leaves, settings, active));
        writer.Text(" ", settings.leaves);
        if (hasDetails)
            writer.Text(DetailsText(m_Info, active, showDetails), Highlight(settings.details, settings, active));
    }
    if (!m_bExpanded)
        return;
    // Value k is drawn one line below the header plus k lines, indented one level deeper than the
    // header.
    for (int k = 0; k < GetValueCount(); ++k) {
        const int valueLine = line + 1 + k;
        if (!InWindow(valueLine, selectedLine, settings))
            continue;
        const bool active = m_bActive && m_SelectedValue == k;
        LineWriter writer(font, settings, valueLine, depth + 1, selectedLine);
        char index[32];
        std::snprintf(index, sizeof index, "[%i] = ", k);
        writer.Text(index, Highlight(settings.leaves, settings, active));
        writer.Text(GetValue(k).GetValueText(), Highlight(settings.values, settings, active));
    }
}

void TuningControl::DrawHeader(IOverlayFont& font, const TuningDrawSettings& settings) const
{
    const float height = static_cast<float>(font.GetLineHeight()) * settings.fontScale;
    // linesShown + 2 lines above the selected line places the header one empty line above the
    // topmost list line.
    LineWriter writer(font, settings, settings.posX,
                      static_cast<float>(-settings.linesShown - 2) * height + settings.posY);
    writer.Text(m_Current.path, settings.path);
    if (!m_pFilter->m_Text.empty())
        writer.Text(" (" + m_pFilter->m_Text + ")", settings.filter);
}

void TuningControl::Draw(IOverlayFont& font, const TuningDrawSettings& settings) const
{
    m_Root.DrawLine(font, settings, 0, 0, " --------", m_SelectedLine, m_bShowDetails);
}

// ---- Selection ----------------------------------------------------------------------------------------

void TuningControl::MoveSelection(int delta)
{
    // Only the node of the new selection ends up active, so all flags are cleared first.
    m_Root.ForEachNode([](CNode& node) { node.m_bActive = false; });
    // The selection is clamped to the lines that exist. If there are no lines, the minimum gives
    // -1 and the maximum then brings it back to 0.
    m_SelectedLine = std::min(m_SelectedLine + delta, m_Root.GetLineCount() - 1);
    m_SelectedLine = std::max(m_SelectedLine, 0);
    // The selection is looked up again even when delta is 0. This keeps m_Current valid after
    // expanding, filtering or deleting changes the line numbering.
    m_Current = m_Root.GetLine(m_SelectedLine, "");
    if (m_Current.node) {
        m_Current.node->m_bActive = true;
        if (m_Current.node->GetType() == kNodeLeaf)
            static_cast<CLeaf*>(m_Current.node)->m_SelectedValue = m_Current.valueIndex;
    }
}

namespace {

// Line number of the node the parts name, counted from the root's line 0; 0 when it is not shown.
int LineOfPath(const TuningControl::CBranch& root, const std::vector<std::string>& parts, int valueIndex)
{
    // This walks the same order that GetLineCount counts, so the result matches the line numbers
    // used by MoveSelection.
    const TuningControl::CBranch* branch = &root;
    int line = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // The children start one line below the line of their parent branch.
        int start = line + 1;
        const TuningControl::CBranch* nextBranch = nullptr;
        for (const auto& [name, child] : branch->m_Branches) {
            if (name == parts[i]) {
                nextBranch = child.get();
                break;
            }
            // Each sibling branch before the match pushes the start down by its own line count.
            start += child->GetLineCount();
        }
        if (nextBranch) {
            // The path runs through a hidden branch, so it has no line to select.
            if (!nextBranch->IsVisible())
                return 0;
            branch = nextBranch;
            line = start;
            continue;
        }
        // A missing branch in the middle of the path cannot be resolved through the leaves, so it
        // yields 0.
        if (!last)
            return 0;
        for (const auto& [name, leaf] : branch->m_Leaves) {
            if (name != parts[i]) {
                start += leaf->GetLineCount();
                continue;
            }
            if (!leaf->IsVisible())
                return 0;
            // A collapsed array or a single value is selected on its only line.
            if (!leaf->GetInfo().array || !leaf->IsExpanded())
                return start;
            return start + 1 + std::clamp(valueIndex, -1, leaf->GetValueCount() - 1);
        }
        return 0;
    }
    return line;
}

}  // namespace

void TuningControl::SelectPath(const std::vector<std::string>& parts, int valueIndex)
{
    if (!parts.empty()) {
        CBranch* branch = &m_Root;
        // Every branch along the path except the last part is opened so that the target becomes
        // reachable. This stops at the first name that is missing.
        for (std::size_t i = 0; i + 1 < parts.size() && branch; ++i) {
            branch = branch->FindBranch(parts[i]);
            if (branch)
                branch->m_bExpanded = true;
        }
        // The path is resolved to a line number only after the branches were opened. The following
        // MoveSelection then looks up its record.
        m_SelectedLine = LineOfPath(m_Root, parts, valueIndex);
    }
    MoveSelection(0);
}

void TuningControl::ExpandAll(bool expanded)
{
    // The root is skipped, so it keeps its current expansion.
    m_Root.ForEachNode([expanded](CNode& node) {
        if (node.GetType() == kNodeLeaf)
            node.SetExpanded(expanded);
        else if (!static_cast<CBranch&>(node).m_bRoot)
            node.m_bExpanded = expanded;  // the filter's opening stays
    });
}

// ---- Keys ---------------------------------------------------------------------------------------------

void TuningControl::RunLinks(CLeaf& leaf)
{
    // An edit clears the unused mark, which makes a leaf hidden with Shift+Delete visible again.
    leaf.GetInfo().unused = false;
    // The links receive the parameter's first value, whichever array value was edited.
    CallParameterLinks(m_Current.path, leaf.GetValue(0).currentValue);
}

void TuningControl::StepValue(CLeaf& leaf, CValue& value, int direction)
{
    const CParameterInfo& info = leaf.GetInfo();
    // When labels are shown, the step moves to the neighbouring label and wraps around. Otherwise
    // the value moves by 10 to the stepExponent.
    if (value.showLabel && !info.labels.empty()) {
        const int count = static_cast<int>(info.labels.size());
        const int current = info.FindLabel(value.currentValue);
        // With 3 labels, stepping up from 2 wraps to 0 and stepping down from 0 gives (-1 % 3 + 3)
        // % 3 = 2. An unmatched value (-1) steps up to label 0.
        const int next = ((current + direction) % count + count) % count;
        value.SetValue(info.labels[static_cast<std::size_t>(next)].value);
    } else {
        value.SetValue(value.currentValue +
                       static_cast<float>(direction) * std::pow(10.0f, static_cast<float>(info.stepExponent)));
    }
}

void TuningControl::ToggleParameter(const char* name, bool runLinks)
{
    CLeaf* leaf = Use(name);
    CValue& value = leaf->GetValue(0);
    // Any nonzero value turns off and zero turns on.
    value.SetValue(value.currentValue == 0.0f ? 1.0f : 0.0f);
    if (runLinks)
        CallParameterLinks(name, value.currentValue);
}

void TuningControl::OnKeyDown(unsigned key, TuningKeyModifiers modifiers)
{
    using namespace TuningKeys;
    // While drawing is off, every key except X is ignored, so that X can turn the editor back on.
    if (Use("Tuning.EnableDraw")->GetValue(0).currentValue == 0.0f && key != 'X')
        return;

    if (modifiers.ctrl) {
        // The key codes of letters are upper-case ASCII, so the filter text is upper case.
        // UpperContains matches it against upper-cased names.
        if (key < 128 && std::isalnum(static_cast<int>(key)))
            m_pFilter->m_Text += static_cast<char>(key);
        else if (key == kOemPeriod)
            m_pFilter->m_Text += '.';
        else if (key == kOemMinus)
            m_pFilter->m_Text += '_';
        else
            return;
        m_pFilter->ApplyFilter();
        MoveSelection(0);
        return;
    }

    // leaf is null when the selection is on a branch or nothing is selected.
    CLeaf* leaf = m_Current.node && m_Current.node->GetType() == kNodeLeaf ? static_cast<CLeaf*>(m_Current.node) : nullptr;

    if (modifiers.shift) {
        // With Shift held, only Delete acts.
        if (key != kDelete)
            return;
        // On an array value, this removes that value; a single remaining value stays, since
        // RemoveValue refuses. On anything else, it hides the node by marking it unused.
        if (leaf && leaf->GetInfo().array && m_Current.valueIndex >= 0) {
            leaf->RemoveValue(m_Current.valueIndex);
            RunLinks(*leaf);
        } else if (m_Current.node) {
            m_Current.node->MarkUnused();
        }
        MoveSelection(0);
        return;
    }

    // value is set only when the selection is on one value line, not on an array header, so the
    // edit keys act on exactly one value.
    const bool onValue = leaf && m_Current.valueIndex >= 0 && m_Current.valueIndex < leaf->GetValueCount();
    CValue* value = onValue ? &leaf->GetValue(m_Current.valueIndex) : nullptr;
    auto currentParts = [this] { return m_Current.path.empty() ? std::vector<std::string>{} : SplitName(m_Current.path); };

    switch (key) {
    case 'A':
        MoveSelection(+1);
        break;
    case 'Q':
        MoveSelection(-1);
        break;
    case kTab:
        // Tab toggles expansion for branches and array headers only.
        if (m_Current.node && (!leaf || (leaf->GetInfo().array && m_Current.valueIndex == -1))) {
            m_Current.node->SetExpanded(!m_Current.node->IsExpanded());
            MoveSelection(0);
        }
        break;
    case kF5:
    case kF6:
        ExpandAll(key == kF5);
        // The selection goes back to the top, because the old line number means nothing after
        // every node expands or collapses.
        m_SelectedLine = 0;
        MoveSelection(0);
        break;
    case 'W':
    case 'S':
        if (value) {
            StepValue(*leaf, *value, key == 'W' ? +1 : -1);
            RunLinks(*leaf);
        }
        break;
    case 'E':
    case 'D':
        if (leaf) {
            // Normalize keeps integer parameters at an exponent of 0 or above and booleans at 0.
            leaf->GetInfo().stepExponent += key == 'E' ? 1 : -1;
            leaf->GetInfo().Normalize();
        }
        break;
    case 'N':
        if (value) {
            // Label display turns on only when the parameter has labels.
            value->showLabel = !value->showLabel && !leaf->GetInfo().labels.empty();
            RunLinks(*leaf);
        }
        break;
    case 'I':
        m_bShowDetails = !m_bShowDetails;
        break;
    case kSubtract:
    case kOemMinus:
    case kOemPeriod:
        if (value) {
            leaf->GetInfo().unused = false;
            // Minus and period are typed into the pending edit text; nothing changes until Return.
            value->editText += key == kOemPeriod ? '.' : '-';
        }
        break;
    case kReturn:
        if (value) {
            leaf->GetInfo().unused = false;
            if (!value->editText.empty()) {
                const char* text = value->editText.c_str();
                char* end = nullptr;
                // The text is parsed as a number and then clamped by SetValue. Text with no
                // leading number, such as "-" alone, leaves the value unchanged, but the text is
                // discarded either way.
                const double number = std::strtod(text, &end);
                if (end != text)
                    value->SetValue(static_cast<float>(number));
            }
            value->editText.clear();
            value->showLabel = false;
            RunLinks(*leaf);
        }
        break;
    case kAdd:
        // The condition valueIndex < count keeps the insert within 0..count. On the header (-1)
        // this inserts at the front.
        if (leaf && leaf->GetInfo().array && leaf->IsExpanded() && m_Current.valueIndex < leaf->GetValueCount()) {
            leaf->InsertValue(m_Current.valueIndex + 1);
            RunLinks(*leaf);
            // The selection moves onto the value just inserted, which sits one line below.
            MoveSelection(+1);
        }
        break;
    case 'X':
        ToggleParameter("Tuning.EnableDraw", true);
        break;
    case 'Z':
        ToggleParameter("Tuning.EnableBackground", false);
        break;
    case kDelete:
        m_pFilter->m_Text.clear();
        m_pFilter->ApplyFilter();
        // Changing the filter changes the line numbering, so the current parameter is selected
        // again by its path rather than by its old line number.
        SelectPath(currentParts(), m_Current.valueIndex);
        break;
    case kBack:
        if (!m_pFilter->m_Text.empty()) {
            m_pFilter->m_Text.pop_back();
            m_pFilter->ApplyFilter();
        }
        SelectPath(currentParts(), m_Current.valueIndex);
        break;
    default:
        if (key >= '0' && key <= '9' && value) {
            leaf->GetInfo().unused = false;
            value->editText += static_cast<char>(key);
        }
        break;
    }
}

// ---- Filter -------------------------------------------------------------------------------------------

bool TuningControl::CVisibleFilter::ApplyFilter()
{
    // Words are parsed again from m_Text on every call.
    m_Words.clear();
    auto pushWord = [this](const char* first, const char* last) { m_Words.emplace_back(first, last); };
    // A word is one or more letters, digits or underscores. The full grammar is optional words
    // separated by dots, so "A..B" reads as the words A and B.
    const sc::rule<> word = +(sc::alnum_p | sc::ch_p('_'));
    const char* first = m_Text.c_str();
    const char* last = first + m_Text.size();
    // full is false when some character could not be read. Words before it are still pushed,
    // because the actions run as the parse proceeds.
    const bool whole = sc::parse(first, last, !word[pushWord] >> *(sc::ch_p('.') >> !word[pushWord])).full;

    // Every opening made by the filter is cleared before Walk marks the openings for the current
    // words.
    m_Root.ForEachNode([](CNode& node) {
        if (node.GetType() == kNodeBranch)
            static_cast<CBranch&>(node).m_bOpenedByFilter = false;
    });
    Walk(m_Root, 0);

    // A text of dots alone keeps a single dot.
    const bool endsWithDot = !m_Text.empty() && m_Text.back() == '.';
    // m_Text is rewritten from the words, which drops empty words and unread characters. For
    // example, "A..B" becomes "A.B".
    std::string rebuilt;
    for (std::size_t i = 0; i < m_Words.size(); ++i)
        rebuilt += (i ? "." : "") + m_Words[i];
    if (endsWithDot)
        rebuilt += '.';
    m_Text = rebuilt;
    return whole;
}

namespace {

// Case-insensitive only for upper-case words: the name is upper-cased, but the word is searched as
// given.
bool UpperContains(const std::string& name, const std::string& word)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(word) != std::string::npos;
}

}  // namespace

void TuningControl::CVisibleFilter::Walk(CBranch& branch, std::size_t firstWord)
{
    // All words were consumed by the names of the branches above, so this whole branch is shown.
    if (firstWord >= m_Words.size()) {
        branch.SetFilterVisible(true);
        return;
    }
    const std::string& word = m_Words[firstWord];
    for (auto& [name, child] : branch.m_Branches) {
        // A branch whose name contains the word consumes it and its children look for the next
        // word. Any other branch passes the same word down.
        if (UpperContains(name, word)) {
            Walk(*child, firstWord + 1);
            // The parent is opened when a child branch consumed the last word.
            if (firstWord + 1 >= m_Words.size())
                branch.m_bOpenedByFilter = true;
        } else {
            Walk(*child, firstWord);
        }
    }
    const bool lastWord = firstWord + 1 == m_Words.size();
    for (auto& [name, leaf] : branch.m_Leaves) {
        // A leaf is shown only when the last word remains and the leaf's name contains it. Earlier
        // words must have been matched by branch names along the path.
        const bool visible = lastWord && UpperContains(name, word);
        leaf->SetFilterVisible(visible);
        if (visible)
            branch.m_bOpenedByFilter = true;
    }
}
