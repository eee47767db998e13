// A camera groups file read and handed to the camera control, which then films a few shots.

#include "Foundation/StringsFile.h"
#include "fuzz/FuzzSupport.h"
#include "scenery/CameraGroupsFile.h"
#include "scenery/VellmoorCameraControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    const CameraGroupsFile file = ParseCameraGroups(SplitLines(reinterpret_cast<const char*>(data), size));
    CGlobalDebugTimer clock;
    VellmoorCameraControl control(&clock);
    // One camera per group the file names, of the kind the file gives it.
    for (const auto* groups : {&file.startGroups, &file.reversiveGroups, &file.staticGroups, &file.cycledGroups,
                               &file.fadeGroups})
        for (int32_t group : *groups)
            control.AddCamera({nullptr, 1.0f, 0.0f, group, 0,
                               file.staticGroups.count(group)      ? kCameraStatic
                               : file.reversiveGroups.count(group) ? kCameraReversive
                               : file.cycledGroups.count(group)    ? kCameraCycled
                                                                   : kCameraOrdinary,
                               (group & 1) != 0});
    for (int32_t s : file.startGroups)
        if (s >= 1 && static_cast<std::size_t>(s) <= control.m_GroupSets[1]->m_Items.size())
            control.m_StartList.Add(s - 1);
    for (const auto& line : file.exclusionLines)
        control.AddExclusionList(line);
    control.m_FadeGroups = file.fadeGroups;
    for (int shot = 0; shot < 32; ++shot) {
        control.Update();
        control.GetFadeFactor();
    }
    return 0;
}
