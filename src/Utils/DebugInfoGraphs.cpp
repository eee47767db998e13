// The debug overlay's value graphs: a history per name, drawn as screen lines.

#include "Utils/DebugInfo.h"

#include <algorithm>

// operator[] creates an empty history for a new name, so the first value starts the graph.
void CDebugInfo::AddGraphValue(const std::string& name, float value)
{
    std::deque<float>& history = m_Graphs[name];
    history.push_back(value);
    // Only the newest values can ever be drawn; an overlay left running must not grow for ever.
    if (history.size() > kGraphHistory)
        history.pop_front();
}

// Uses find rather than operator[], so an unknown name reads 0 and adds no entry.
size_t CDebugInfo::GetGraphLength(const std::string& name) const
{
    const auto found = m_Graphs.find(name);
    return found == m_Graphs.end() ? 0 : found->second.size();
}

void CDebugInfo::DrawGraph(int x, int y, int width, int height, const std::string& name, float scale,
                           const DebugColor& color, const DebugColor& frameColor)
{
    m_DeferredText->DrawText(name.c_str(), {static_cast<float>(x + 1), static_cast<float>(y + 1)},
                             {color.r, color.g, color.b, color.a}, 1.0f);
    // operator[] adds an empty history for an unknown name; the graph then shows only its title
    // and frame.
    const std::deque<float>& values = m_Graphs[name];
    // Middle row of the inside: y 10 and height 20 give 18 / 2 + 10 + 1 = 20.
    const float centre = static_cast<float>((height - 2) / 2 + y + 1);
    const size_t count = values.size();
    if (width - 2 > 0) {
        // At most one bar per inside column: width 10 draws the newest 8 values, the newest at x +
        // 8 and older ones leftwards.
        const size_t bars = std::min(count, static_cast<size_t>(width - 2));
        for (size_t i = 0; i < bars; ++i) {
            const float column = static_cast<float>(x + width - 2 - static_cast<int>(i));
            // Screen y grows downwards, so positive values rise above the centre, `scale` pixels
            // per unit.
            AddScreenLine({column, centre}, {column, centre - scale * values[count - 1 - i]}, color);
        }
    }
    const float left = static_cast<float>(x), top = static_cast<float>(y);
    const float right = static_cast<float>(x + width), bottom = static_cast<float>(y + height);
    AddScreenLine({left, top}, {right, top}, frameColor);
    AddScreenLine({left, top}, {left, bottom}, frameColor);
    AddScreenLine({right, top}, {right, bottom}, frameColor);
    AddScreenLine({left, bottom}, {right, bottom}, frameColor);
}
