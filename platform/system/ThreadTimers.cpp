/*
 * Keeps main-thread timers in a map by id and fires each callback when RunDueThreadTimers finds
 * its interval elapsed. A timer's first pass only records its start, so its earliest firing is one
 * interval after that pass.
 */
#include "platform/system/ThreadTimers.h"

#include <chrono>
#include <map>
#include <vector>

namespace platform::system {
namespace {

struct ThreadTimer {
    uint32_t intervalMs = 0;
    uint64_t lastRunMs = 0;
    bool started = false;  // the first RunDueThreadTimers after SetThreadTimer sets its start
    std::function<void()> callback;
};

std::map<uint32_t, ThreadTimer>& Timers()
{
    static std::map<uint32_t, ThreadTimer> timers;
    return timers;
}

uint32_t g_NextId = 1;

}  // namespace

uint32_t SetThreadTimer(uint32_t intervalMs, std::function<void()> callback)
{
    // Ids count up from 1.
    const uint32_t id = g_NextId++;
    Timers()[id] = ThreadTimer{intervalMs, 0, false, std::move(callback)};
    return id;
}

void KillThreadTimer(uint32_t id)
{
    Timers().erase(id);
}

void RunDueThreadTimers(uint64_t nowMs)
{
    // Collected first: a callback may start or kill timers.
    std::vector<uint32_t> due;
    for (auto& [id, timer] : Timers()) {
        if (!timer.started) {
            timer.started = true;
            timer.lastRunMs = nowMs;
        } else if (nowMs - timer.lastRunMs >= timer.intervalMs) {
            timer.lastRunMs = nowMs;
            due.push_back(id);
        }
    }
    for (uint32_t id : due) {
        auto found = Timers().find(id);
        if (found != Timers().end() && found->second.callback) {
            // The callback is copied so it stays alive even if it kills its own timer.
            const std::function<void()> callback = found->second.callback;
            callback();
        }
    }
}

void RunDueThreadTimers()
{
    using namespace std::chrono;
    RunDueThreadTimers(static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
}

}  // namespace platform::system
