#pragma once
// What the people's proxy reads in the product: tuning values from the tuning tree and time from
// a local timer on the global scene timer.

#include "Utils/Lua/LuaProxy.h"
#include "Utils/Timer.h"

class TuningControl;

class LuaProxyTuning : public ILuaProxyTuning {
public:
    explicit LuaProxyTuning(TuningControl& tuning) : m_Tuning(tuning) {}

    float GetCtrlValue(const std::string& name) override;
    // Through a parameter link: edits in the tuning editor and reloads report the change.
    std::shared_ptr<void> WatchCtrlValue(const std::string& name, std::function<void()> changed) override;

private:
    TuningControl& m_Tuning;
};

// Speed 1, time 0 when made.
class LuaProxyClock : public ILuaProxyClock {
public:
    LuaProxyClock() : m_Timer(GetGlobalTimer()) {}
    double GetTime() override { return m_Timer.GetTime(); }
    float GetElapsedTime() override { return m_Timer.GetElapsedTime(); }

private:
    CLocalTimer m_Timer;
};
