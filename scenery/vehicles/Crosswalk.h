#pragma once
// A place where people cross a road. The people's scripts announce waiting and having crossed by
// messages; with the light value a traffic light gives it, the crosswalk reads one state that cars
// (stop unless 2) and people (may start at 3, seen as the lane's out marker turning visible) share.

#include "Utils/Lua/LuaProxy.h"

#include <cstdint>
#include <string>
#include <vector>

class GeomObject;
class Scene;

struct CrosswalkLane {
    GeomObject* pIn = nullptr;   // where a person waits
    GeomObject* pOut = nullptr;  // the far side
    bool bOccupied = false;      // someone is crossing
    bool bRequested = false;     // someone waits to cross
};

class Crosswalk : public lua_Proxy::MessageListener {
public:
    enum Light : int32_t { kLightYellow = 0, kLightNone = 1, kLightGreen = 2, kLightRed = 3 };
    enum State : int32_t { kStop = 0, kCarsPass = 2, kPeopleCross = 3 };

    // Lanes "<name>_01_in"/"_out", "<name>_02_in"/"_out", ... up to the first missing marker; all
    // markers start hidden. With a proxy the crosswalk hears its scripts' messages for as long as
    // both live.
    Crosswalk(Scene* scene, lua_Proxy* proxy, const std::string& name);
    Crosswalk(const Crosswalk&) = delete;
    Crosswalk& operator=(const Crosswalk&) = delete;
    virtual ~Crosswalk() = default;

    // "Crosswalk occupied: <in marker>" / "Crosswalk released: <in marker>"; other texts are ignored.
    void OnMessage(const char* text) override;
    int32_t GetState() const;
    bool IsOccupied() const;
    // Once a frame: waiting people start once the state lets them; out markers show the state.
    void UpdateLanes();

    std::string m_Name;
    int32_t m_nLight = kLightNone;
    std::vector<CrosswalkLane> m_Lanes;

private:
    // Unregisters from the proxy only while the proxy still lives.
    lua_Proxy::ListenerLink m_ProxyLink;
};
