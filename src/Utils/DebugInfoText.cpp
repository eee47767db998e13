// The debug overlay's text: formatted lines, labels, aligned text, console lines and timed messages.

#include "Utils/DebugInfo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Into 2,048 characters, at most 2,046 of them output.
std::string FormatDebugText(const char* format, va_list arguments)
{
    // The buffer is zero-filled and the limit is one byte short of its size, so it always ends in
    // a terminator. Longer output is cut silently, and the return value is not checked.
    char buffer[2048] = {};
    std::vsnprintf(buffer, 2047, format, arguments);
    return buffer;
}

}  // namespace

void CDebugInfo::AddFormattedLine(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The argument list is consumed once by FormatDebugText, and va_end follows only after the
    // string is stored.
    m_FormattedLines.push_back(FormatDebugText(format, arguments));
    va_end(arguments);
}

void CDebugInfo::AddTimedMessage(float seconds, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    m_TimedMessages.push_back({seconds, FormatDebugText(format, arguments)});
    va_end(arguments);
}

void CDebugInfo::AddLabel(const DebugVector3& position, const std::string& text, const DebugColor& color, float scale)
{
    m_Labels.push_back({position, text, color, scale});
}

void CDebugInfo::AddAlignedText(unsigned x, unsigned y, float alignX, float alignY, const char* text,
                                const DebugColor& color, bool immediate)
{
    // The overlay colour is copied channel for channel into the font's colour type.
    const FontColor fontColor{color.r, color.g, color.b, color.a};
    const FontPosition position{static_cast<float>(x), static_cast<float>(y)};
    // Deferred text is only queued on m_DeferredText. Immediate text goes into the batch returned
    // by BeginImmediateText and is flushed there at once.
    if (!immediate) {
        m_DeferredText->DrawTextAt(text, position, {alignX, alignY}, fontColor, 1.0f);
        return;
    }
    CachedText& batch = BeginImmediateText();
    batch.DrawTextAt(text, position, {alignX, alignY}, fontColor, 1.0f);
    batch.FlushBatch();
}

int CDebugInfo::PrintLine(const char* text)
{
    // Console lines are white at scale 1. Each one is placed at the current m_ConsoleLine, which
    // then moves down by m_ConsoleLineHeight, so successive calls stack downwards.
    m_DeferredText->DrawText(text, {static_cast<float>(m_ConsoleX), static_cast<float>(m_ConsoleLine)}, {1, 1, 1, 1},
                             1.0f);
    m_ConsoleLine += m_ConsoleLineHeight;
    // The width is measured at scale 1 through the same deferred text object. m_ConsoleWidest
    // keeps the maximum over all lines printed since it was last reset.
    const int width = MeasureText(text);
    m_ConsoleWidest = std::max(m_ConsoleWidest, width);
    return width;
}

int CDebugInfo::MeasureText(const char* text) const
{
    return static_cast<int>(m_DeferredText->MeasureText(text, 1.0f));
}

int CDebugInfo::GetLineHeight() const
{
    return m_Font->GetLineHeight();
}
