// The clock tower's hands: found once by name, each keeping its rest pose, so the frame turns them
// from that pose and they never accumulate rotation.
#include "scenery/Vellmoor.h"

#include "Scene/Object.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

void Vellmoor::InitClockObjects()
{
    // Case-sensitive whole names, any kind of object, in name order.
    static const std::regex hourPattern = MakeRegex("Clock_Arrow_hour.*"), minutePattern = MakeRegex("Clock_Arrow_min.*");
    for (const auto& [name, object] : m_pMainScene->m_Objects) {
        if (!object)
            continue;
        if (RegexMatch(name, hourPattern))
            m_HourHands.push_back({object->m_LocalMatrix, object});
        else if (RegexMatch(name, minutePattern))
            m_MinuteHands.push_back({object->m_LocalMatrix, object});
    }
}
