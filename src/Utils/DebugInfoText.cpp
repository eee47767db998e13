// The debug overlay's formatted lines.

#include "Utils/DebugInfo.h"

#include <cstdarg>
#include <cstdio>

void CDebugInfo::AddFormattedLine(const char* format, ...)
{
    char buffer[2048] = {};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, 2047, format, arguments);
    va_end(arguments);
    m_FormattedLines.emplace_back(buffer);
}
