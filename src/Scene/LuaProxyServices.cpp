#include "Scene/LuaProxyServices.h"

#include "Utils/TuningControl.h"

float LuaProxyTuning::GetCtrlValue(const std::string& name)
{
    return m_Tuning.Get(name, 0.0f);
}

std::shared_ptr<void> LuaProxyTuning::WatchCtrlValue(const std::string& name, std::function<void()> changed)
{
    if (!changed)
        return nullptr;
    // A new link is called once at once with the present value: that is no change.
    auto armed = std::make_shared<bool>(false);
    TuningControl::CLinkHandle handle = m_Tuning.AddParameterLink(name, [armed, changed](float) {
        if (*armed)
            changed();
    });
    *armed = true;
    return std::make_shared<TuningControl::CScopedLink>(std::move(handle));
}
