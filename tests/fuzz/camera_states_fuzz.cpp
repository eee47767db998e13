// A saved-views file read into the orbit camera, every record in use restored and viewed.

#include "fuzz/FuzzSupport.h"
#include "saver/variants/RoundControlledCamera.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    CRoundControlledCamera camera(false);
    CControlledCamera::ReadStates(data, size, camera.m_SavedViews);
    for (int i = 0; i < CControlledCamera::kSavedViewCount; ++i) {
        if (!camera.m_SavedViews[static_cast<std::size_t>(i)].IsInUse() || !camera.RestoreFromRecord(i))
            continue;
        camera.UpdateView();
        camera.SetLookLimits(camera.m_LowerLimit, camera.m_UpperLimit);
        camera.UpdateView();
    }
    return 0;
}
