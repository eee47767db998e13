/*
 * Builds its lanes from paired in/out markers, sets lane flags from script messages and combines
 * the light value with those flags into the state that cars and people read. For example, under a
 * green light an occupied message only marks the lane as requested, and UpdateLanes starts it once
 * the light turns red.
 */
#include "scenery/vehicles/Crosswalk.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "platform/system/Regex.h"

#include <cstdio>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

Crosswalk::Crosswalk(Scene* scene, lua_Proxy* proxy, const std::string& name) : m_Name(name)
{
    // A null scene yields no lanes; with the name CW the markers read CW_01_in and CW_01_out, and
    // a lane that misses either marker ends the list.
    for (int lane = 1; scene; ++lane) {
        char inName[160];
        char outName[160];
        std::snprintf(inName, sizeof inName, "%s_%02i_in", name.c_str(), lane);
        std::snprintf(outName, sizeof outName, "%s_%02i_out", name.c_str(), lane);
        GeomObject* in = scene->GetGeomObject(inName);
        GeomObject* out = scene->GetGeomObject(outName);
        if (!in || !out)
            break;
        in->SetVisible(false, true);
        out->SetVisible(false, true);
        m_Lanes.push_back({in, out, false, false});
    }
    if (proxy)
        m_ProxyLink = proxy->AddMessageListener(this);
}

void Crosswalk::OnMessage(const char* text)
{
    static const std::regex kMessage = MakeRegex("Crosswalk (occupied|released): (.*)", std::regex::ECMAScript);
    if (!text)
        return;
    const std::string message = text;
    std::smatch match;
    if (!RegexMatch(message, match, kMessage))
        return;
    // Every lane whose in marker has the named object changes, and a release clears both flags
    // whatever the state.
    const bool occupied = match[1].str() == "occupied";
    const std::string marker = match[2].str();
    for (CrosswalkLane& lane : m_Lanes) {
        if (!lane.pIn || lane.pIn->GetName() != marker)
            continue;
        if (!occupied) {
            lane.bOccupied = false;
            lane.bRequested = false;
        } else if (GetState() == kPeopleCross) {
            lane.bOccupied = true;
            lane.bRequested = false;
        } else {
            lane.bRequested = true;
        }
    }
}

bool Crosswalk::IsOccupied() const
{
    for (const CrosswalkLane& lane : m_Lanes) {
        if (lane.bOccupied)
            return true;
        // Without a light, a visible in marker also counts as someone crossing.
        if (m_nLight == kLightNone && lane.pIn && lane.pIn->IsVisible())
            return true;
    }
    return false;
}

int32_t Crosswalk::GetState() const
{
    // Yellow and any unknown light value stop the cars.
    switch (m_nLight) {
    case kLightGreen:
        return IsOccupied() ? kStop : kCarsPass;
    case kLightRed:
        return kPeopleCross;
    case kLightNone:
        return IsOccupied() ? kPeopleCross : kCarsPass;
    default:
        return kStop;
    }
}

void Crosswalk::UpdateLanes()
{
    for (CrosswalkLane& lane : m_Lanes) {
        // Under kLightNone a request starts only while the crosswalk already counts as occupied.
        if (lane.bRequested && GetState() == kPeopleCross) {
            lane.bOccupied = true;
            lane.bRequested = false;
        }
        if (lane.pOut)
            lane.pOut->SetVisible(GetState() == kPeopleCross, true);
    }
}
