#include "Utils/DebugInfo.h"

namespace {

uint32_t Channel(float value)
{
    if (value >= 1.0f)
        return 0xFF;
    if (value <= 0.0f)
        return 0;
    return static_cast<uint32_t>(value * 255.0f + 0.5f);
}

}  // namespace

uint32_t DebugColorToArgb(const DebugColor& color)
{
    return Channel(color.a) << 24 | Channel(color.r) << 16 | Channel(color.g) << 8 | Channel(color.b);
}

CDebugInfo* CDebugInfo::Get()
{
    static CDebugInfo info;
    return &info;
}

void CDebugInfo::AddLine(const DebugVector3& from, const DebugVector3& to, uint32_t color)
{
    m_Lines.push_back({from, color});
    m_Lines.push_back({to, color});
}

void CDebugInfo::AddWireBox(const DebugVector3& center, float edge, uint32_t color)
{
    m_Boxes.push_back({center, edge, color});
}

void CDebugInfo::Clear()
{
    m_Lines.clear();
    m_Boxes.clear();
}
