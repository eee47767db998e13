/*
 * Checks lua_Proxy, which scripts reach as the global Proxy. It covers time from an
 * ILuaProxyClock, tuning values and change flags from an ILuaProxyTuning, faces for the main and
 * named scenes, messages to listeners, the per-frame Render and CameraChanged handlers,
 * RegisterInCtrl controls, DeleteScene, StartProxyCoroutine, and when the proxy is deleted.
 * ProxyTest registers lua_Proxy and lua_Scene, lets a script make Proxy and keeps a shared_ptr to
 * it; the small classes before it record what the proxy asks of them. The tests set clock and
 * tuning pointers and clear them again before those locals go.
 */
#include "Utils/Lua/LuaProxy.h"

#include "Utils/Lua/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct FakeTuning : ILuaProxyTuning {
    std::map<std::string, float> values;
    std::multimap<std::string, std::function<void()>> watches;
    // operator[] adds an unknown name with 0, which the tuning test checks after
    // GetCtrlValue('New').
    float GetCtrlValue(const std::string& name) override { return values[name]; }
    // Keeps the callback under its name; the returned token does not remove it here.
    std::shared_ptr<void> WatchCtrlValue(const std::string& name, std::function<void()> changed) override
    {
        watches.emplace(name, std::move(changed));
        return std::make_shared<int>(0);
    }
    // An edit of the tuning tree.
    void Change(const std::string& name, float value)
    {
        // Sets the value before running the name's callbacks, in the order they were added, so
        // each callback reads the new value.
        values[name] = value;
        for (auto [it, end] = watches.equal_range(name); it != end; ++it)
            it->second();
    }
};

// Counts overlapping matches, because the search resumes one past the last hit: "aa" occurs twice
// in "aaa".
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A face that counts what the proxy asks of it.
struct CountingFace : LuaSceneFace {
    int drawn = 0, detached = 0;
    void DrawDebugInfo() override { ++drawn; }
    void Detach() override { ++detached; }
};

struct FakeClock : ILuaProxyClock {
    double time = 0;
    float elapsed = 0;
    double GetTime() override { return time; }
    float GetElapsedTime() override { return elapsed; }
};

struct Listener : lua_Proxy::MessageListener {
    std::vector<std::string>* journal;
    std::string name;
    Listener(std::vector<std::string>* j, std::string n) : journal(j), name(std::move(n)) {}
    // Journal entries read "name:text".
    void OnMessage(const char* text) override { journal->push_back(name + ":" + text); }
};

// A state set up as the people's controller does: the classes, a proxy as the global Proxy.
struct ProxyTest : ::testing::Test {
    lua_State* L = luaL_newstate();
    std::shared_ptr<lua_Proxy> proxy;

    ProxyTest()
    {
        luaL_openlibs(L);
        lua_Proxy::Register(L);
        lua_Scene::Register(L);
        // The script makes Proxy, so the Lua handle and the fixture's shared_ptr share it.
        EXPECT_EQ(RunLua(L, "Proxy = lua_Proxy()"), "");
        lua_getglobal(L, "Proxy");
        proxy = LuaClassBinding<lua_Proxy>::Get(L, -1);
        lua_pop(L, 1);
    }
    ~ProxyTest() override
    {
        // The fixture's share goes first, so closing the state releases the last one.
        proxy.reset();
        lua_close(L);
    }
};

TEST_F(ProxyTest, TimeComesFromTheClockInSinglePrecision)
{
    // Without a clock both times read 0.
    EXPECT_EQ(RunLua(L, "assert(Proxy:GetTime() == 0 and Proxy:GetElapsedTime() == 0)"), "");
    FakeClock clock;
    clock.time = 1.1;
    clock.elapsed = 0.25f;
    proxy->SetClock(&clock);
    ASSERT_EQ(RunLua(L, "t, e = Proxy:GetTime(), Proxy:GetElapsedTime()"), "");
    // The time passes through float: 1.1 comes back as 1.1f widened to double, not as 1.1.
    EXPECT_EQ(GlobalNumber(L, "t"), static_cast<double>(1.1f));
    EXPECT_EQ(GlobalNumber(L, "e"), 0.25);
    // The pointer must not outlive the local clock.
    proxy->SetClock(nullptr);
}

TEST_F(ProxyTest, TuningValuesAndChanges)
{
    LogWatch log;
    // Without a tuning control both calls return nil, which GlobalString reads as "(nil)", and log
    // the missing control.
    ASSERT_EQ(RunLua(L, "a = Proxy:GetCtrlValue('People.Speed') b = Proxy:ValueChanged('People.Speed')"), "");
    EXPECT_EQ(GlobalString(L, "a"), "(nil)");
    EXPECT_EQ(GlobalString(L, "b"), "(nil)");
    EXPECT_TRUE(log.Has("Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n"));
    EXPECT_TRUE(log.Has("Error at function lua_Proxy::ValueChanged TunningControl is not set.\n"));

    FakeTuning tuning;
    tuning.values["People.Speed"] = 2.5f;
    proxy->SetTuningControl(&tuning);
    // MarkChanged flags a name as changed in the current frame.
    proxy->MarkChanged("People.Speed");
    ASSERT_EQ(RunLua(L, "a = Proxy:GetCtrlValue('People.Speed') n = Proxy:GetCtrlValue('New')\n"
                        "c1 = tostring(Proxy:ValueChanged('People.Speed')) c2 = tostring(Proxy:ValueChanged('New'))"),
              "");
    // An unknown name reads 0 and is not flagged.
    EXPECT_EQ(GlobalNumber(L, "a"), 2.5);
    EXPECT_EQ(GlobalNumber(L, "n"), 0.0);
    EXPECT_EQ(tuning.values.count("New"), 1u);
    EXPECT_EQ(GlobalString(L, "c1"), "true");
    EXPECT_EQ(GlobalString(L, "c2"), "false");

    // EndFrame clears the flags, so the next ValueChanged is false.
    proxy->EndFrame();
    ASSERT_EQ(RunLua(L, "c1 = tostring(Proxy:ValueChanged('People.Speed'))"), "");
    EXPECT_EQ(GlobalString(L, "c1"), "false");

    // Wrong or missing string arguments return nil and log the parameter number, and the stack
    // stays balanced, so no size error is logged.
    ASSERT_EQ(RunLua(L, "x = Proxy:GetCtrlValue({}) y = Proxy:ValueChanged() z = Proxy:GetSceneByName(nil)"
                        " Proxy:SendMessage()"),
              "");
    EXPECT_EQ(GlobalString(L, "x"), "(nil)");
    EXPECT_EQ(GlobalString(L, "y"), "(nil)");
    EXPECT_TRUE(log.Has("Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n"));
    EXPECT_TRUE(log.Has("Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n"));
    EXPECT_TRUE(log.Has("Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n"));
    EXPECT_TRUE(log.Has("Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n"));
    EXPECT_FALSE(log.Has("Stack size error"));
    proxy->SetTuningControl(nullptr);
}

TEST_F(ProxyTest, NamedScenesAreMadeOnceAndShared)
{
    int harbourScene = 0;
    // The address only needs to be distinct; the test checks that the face points at it.
    auto* harbour = reinterpret_cast<Scene*>(&harbourScene);
    proxy->AddNamedScene(harbour, "Harbour");
    // Each name gets one face, returned on every call and stored as the global of the same name;
    // an unknown name gives nil.
    ASSERT_EQ(RunLua(L, "s1 = Proxy:GetSceneByName('Harbour') s2 = Proxy:GetSceneByName('Harbour')\n"
                        "assert(s1 ~= nil and rawequal(s1, s2) and rawequal(s1, Harbour))\n"
                        "assert(getmetatable(s1) == lua_Scene)\n"
                        "assert(Proxy:GetSceneByName('Nowhere') == nil)"),
              "");
    const lua_Proxy::NamedScene& entry = proxy->GetNamedScenes().at(0);
    ASSERT_TRUE(entry.luaScene);
    EXPECT_EQ(entry.luaScene->m_pScene, harbour);

    // Scripts drop every reference: the proxy's share keeps the face alive and pointing at the scene.
    std::weak_ptr<lua_Scene> watch = entry.luaScene;
    ASSERT_EQ(RunLua(L, "s1, s2, Harbour = nil, nil, nil"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_FALSE(watch.expired());
}

TEST_F(ProxyTest, MessagesReachListenersInOrder)
{
    std::vector<std::string> journal;
    Listener first(&journal, "first"), second(&journal, "second");
    lua_Proxy::ListenerLink firstLink = proxy->AddMessageListener(&first);
    lua_Proxy::ListenerLink secondLink = proxy->AddMessageListener(&second);
    // A number is passed as its text; listeners hear each message in the order they were added.
    ASSERT_EQ(RunLua(L, "Proxy:SendMessage('Stop') Proxy:SendMessage(7)"), "");
    // Resetting the link takes the first listener off, so only the second hears Go.
    firstLink.Reset();
    ASSERT_EQ(RunLua(L, "Proxy:SendMessage('Go')"), "");
    EXPECT_EQ(journal, (std::vector<std::string>{"first:Stop", "second:Stop", "first:7", "second:7", "second:Go"}));
}

TEST_F(ProxyTest, GetSceneMakesOneFaceOfTheProxysScene)
{
    int sceneStandIn = 0;
    auto* scene = reinterpret_cast<Scene*>(&sceneStandIn);
    proxy->SetScene(scene);
    // GetScene makes one face, also stored as MainScene; overwriting that global does not change
    // what GetScene returns.
    ASSERT_EQ(RunLua(L, "s1 = Proxy:GetScene() s2 = Proxy:GetScene()\n"
                        "assert(s1 ~= nil and rawequal(s1, s2) and rawequal(s1, MainScene))\n"
                        "MainScene = 'mine' assert(rawequal(Proxy:GetScene(), s1))"),
              "");
    ASSERT_TRUE(proxy->GetLuaScene());
    EXPECT_EQ(proxy->GetLuaScene()->m_pScene, scene);
}

TEST_F(ProxyTest, HandlersRunAsFreshCoroutinesEachFrame)
{
    struct Case {
        const char* script;
        int frames;
        const char* after;       // Lua condition after the frames
        const char* logged;      // expected in the log, or null
        size_t loggedTimes;
    };
    // Render runs each frame as a new coroutine: a yield ends that frame's run, so n never gets
    // the 100; an error is logged on every frame; a missing Render is logged once over three
    // frames; without tuning, ValueChanged gives nil.
    const Case cases[] = {
        {"n = 0 function lua_Proxy:Render() n = n + 1 end", 3, "n == 3", nullptr, 0},
        {"n = 0 function lua_Proxy:Render() n = n + 1 coroutine.yield() n = n + 100 end", 3, "n == 3", nullptr, 0},
        {"n = 0 function lua_Proxy:Render() n = n + 1 error('broken') end", 2, "n == 2",
         "Proxy:Render() failed : test:1: broken\n", 2},
        {"lua_Proxy.Render = nil", 3, "true", "LUA: the script defines no Proxy:Render()", 1},
        {"function lua_Proxy:Render() v = Proxy:ValueChanged('x') end", 1, "v == nil", nullptr, 0},
    };
    for (const Case& c : cases) {
        // All cases share one state, and each script replaces Render.
        ASSERT_EQ(RunLua(L, c.script), "") << c.script;
        LogWatch log;
        const int top = lua_gettop(L);
        for (int frame = 0; frame < c.frames; ++frame)
            proxy->Render(L);
        // Render leaves the stack as it found it.
        EXPECT_EQ(lua_gettop(L), top) << c.script;
        EXPECT_EQ(RunLua(L, std::string("assert(") + c.after + ")"), "") << c.script;
        if (c.logged) {
            EXPECT_EQ(Occurrences(log.Text(), c.logged), c.loggedTimes) << c.script << ": " << log.Text();
        }
        EXPECT_FALSE(log.Has("stack size")) << c.script;
    }
}

TEST_F(ProxyTest, StackHeightChangesBetweenFramesAreLoggedOncePerChange)
{
    ASSERT_EQ(RunLua(L, "function lua_Proxy:Render() end"), "");
    LogWatch log;
    // Render compares the stack height with the last frame's: the pushed nil and the pop each
    // change it once, and the repeated frame at the same height does not, which makes two log
    // lines.
    proxy->Render(L);
    lua_pushnil(L);
    proxy->Render(L);
    proxy->Render(L);
    lua_pop(L, 1);
    proxy->Render(L);
    EXPECT_EQ(Occurrences(log.Text(), "ERROR stack size is changing."), 2u);
}

TEST_F(ProxyTest, CameraChangedRunsOnlyWhenDefined)
{
    LogWatch quiet;
    // With no CameraChanged defined nothing runs and nothing is logged.
    lua_Proxy::OnCameraChanged(L);
    EXPECT_EQ(quiet.Text(), "");
    ASSERT_EQ(RunLua(L, "function lua_Proxy:CameraChanged() switched = tostring(rawequal(self, Proxy)) end"), "");
    // The handler gets Proxy as self.
    lua_Proxy::OnCameraChanged(L);
    EXPECT_EQ(GlobalString(L, "switched"), "true");
    ASSERT_EQ(RunLua(L, "function lua_Proxy:CameraChanged() error('no camera') end"), "");
    LogWatch log;
    lua_Proxy::OnCameraChanged(L);
    // Errors are logged with a LUA: prefix, and the stack is left empty.
    EXPECT_TRUE(log.Has("LUA: test:1: no camera\n")) << log.Text();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ProxyTest, RegisteredControlsMirrorTheTuningValue)
{
    FakeTuning tuning;
    // Controls are read under the LuaVariables prefix.
    tuning.values["LuaVariables.Speed"] = 1.5f;
    proxy->SetTuningControl(&tuning);
    // RegisterInCtrl sets the named global to the value; with true it also runs the callback with
    // that value as a coroutine stored as <callback>_coroutine. The callback yields, so got is
    // never set to -1.
    ASSERT_EQ(RunLua(L, "function OnSpeed(v) got = v coroutine.yield() got = -1 end\n"
                        "Proxy:RegisterInCtrl('speed', 'Speed', false, 'OnSpeed')\n"
                        "assert(speed == 1.5 and got == nil)\n"
                        "Proxy:RegisterInCtrl('speed2', 'Speed', true, 'OnSpeed')\n"
                        "assert(speed2 == 1.5 and got == 1.5 and type(OnSpeed_coroutine) == 'thread')"),
              "");

    // An edit reaches the script before its next frame, which sees it as changed; the frame after
    // does not.
    ASSERT_EQ(RunLua(L, "function lua_Proxy:Render() changed = tostring(Proxy:ValueChanged('Speed')) end"), "");
    // The edit fires the watch; the next Render updates speed, runs the callback with 4 and flags
    // Speed as changed for that frame.
    tuning.Change("LuaVariables.Speed", 4.0f);
    proxy->Render(L);
    EXPECT_EQ(GlobalNumber(L, "speed"), 4.0);
    EXPECT_EQ(GlobalNumber(L, "got"), 4.0);
    EXPECT_EQ(GlobalString(L, "changed"), "true");
    proxy->Render(L);
    EXPECT_EQ(GlobalString(L, "changed"), "false");

    LogWatch log;
    // A failing callback is logged with its coroutine name and the current value 4, and the stack
    // stays balanced.
    ASSERT_EQ(RunLua(L, "function Broken(v) error('bad value ' .. v) end\n"
                        "Proxy:RegisterInCtrl('b', 'Speed', true, 'Broken')"),
              "");
    EXPECT_TRUE(log.Has("Error while updating ctrl values (coroutine Broken_coroutine).\n")) << log.Text();
    EXPECT_TRUE(log.Has("LUA: test:1: bad value 4\n"));
    EXPECT_FALSE(log.Has("Stack size error"));
    proxy->SetTuningControl(nullptr);
}

TEST_F(ProxyTest, RegisterInCtrlNamesTheFirstBadArgumentFromTheLast)
{
    struct Case {
        const char* call;
        const char* logged;
    };
    // Each call has one bad argument; the log names its position and the type expected, and no
    // call registers a control.
    const Case cases[] = {
        {"Proxy:RegisterInCtrl('v', 'c', true, 5 > 4)", "Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n"},
        {"Proxy:RegisterInCtrl('v', 'c', 1, 'f')", "Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n"},
        {"Proxy:RegisterInCtrl('v', {}, true, 'f')", "Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n"},
        {"Proxy:RegisterInCtrl(nil, 'c', false, 'f')", "Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        ASSERT_EQ(RunLua(L, c.call), "") << c.call;
        EXPECT_TRUE(log.Has(std::string("Error: ") + c.logged)) << c.call << ": " << log.Text();
    }
    EXPECT_TRUE(proxy->GetCtrlValues().empty());
}

TEST_F(ProxyTest, DeleteSceneDetachesFacesOnce)
{
    int sceneStandIn = 0;
    proxy->SetScene(reinterpret_cast<Scene*>(&sceneStandIn));
    proxy->AddNamedScene(reinterpret_cast<Scene*>(&sceneStandIn), "Harbour");
    ASSERT_EQ(RunLua(L, "Proxy:GetScene() Proxy:GetSceneByName('Harbour')"), "");
    // One face in the main scene and one in the named scene.
    auto face = std::make_shared<CountingFace>();
    auto harbourFace = std::make_shared<CountingFace>();
    proxy->GetLuaScene()->m_Objects.push_back(face);
    proxy->GetNamedScenes().at(0).luaScene->m_Objects.push_back(harbourFace);
    proxy->Render(L);
    // Render draws the main scene's faces.
    EXPECT_EQ(face->drawn, 1);

    LogWatch log;
    // The second DeleteScene does nothing more: each face is detached once and the deletion logged
    // once.
    proxy->DeleteScene();
    proxy->DeleteScene();
    EXPECT_EQ(face->detached, 1);
    EXPECT_EQ(harbourFace->detached, 1);
    EXPECT_EQ(Occurrences(log.Text(), "Lua proxy deleted.\n"), 1u);
    // The script's scene values stay, with no scene behind them.
    ASSERT_EQ(RunLua(L, "assert(MainScene ~= nil and Harbour ~= nil)"), "");
    // After DeleteScene, Render draws nothing.
    proxy->Render(L);
    EXPECT_EQ(face->drawn, 1);
}

TEST(ProxyListeners, EitherSideMayGoFirst)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_Proxy::Register(L);
    ASSERT_EQ(RunLua(L, "Proxy = lua_Proxy()"), "");
    lua_getglobal(L, "Proxy");
    std::shared_ptr<lua_Proxy> proxy = LuaClassBinding<lua_Proxy>::Get(L, -1);
    lua_pop(L, 1);

    std::vector<std::string> journal;
    auto early = std::make_unique<Listener>(&journal, "early");
    Listener late(&journal, "late");
    // The link sits in a unique_ptr so that it can go before the listener.
    auto earlyLink = std::make_unique<lua_Proxy::ListenerLink>(proxy->AddMessageListener(early.get()));
    lua_Proxy::ListenerLink lateLink = proxy->AddMessageListener(&late);
    // The listener goes first: its link takes it off.
    earlyLink.reset();
    early.reset();
    ASSERT_EQ(RunLua(L, "Proxy:SendMessage('Crosswalk occupied: Cross_01')"), "");
    EXPECT_EQ(journal, std::vector<std::string>{"late:Crosswalk occupied: Cross_01"});

    // The proxy goes first (the state closes): the link's end touches nothing.
    proxy.reset();
    lua_close(L);
    lateLink.Reset();
}

TEST_F(ProxyTest, StartProxyCoroutine)
{
    // Init is a field of the Proxy handle and takes the proxy as its argument.
    ASSERT_EQ(RunLua(L, "function Proxy.Init(proxy)\n"
                        "  started = rawequal(proxy, Proxy)\n"
                        "  coroutine.yield()\n"
                        "  resumed = true\n"
                        "end"),
              "");
    int top = lua_gettop(L);
    // StartProxyCoroutine runs Proxy.Init(Proxy) as a coroutine kept in Proxy_Coroutine; it stops
    // at the yield, so resumed stays nil, and the stack is left as found.
    EXPECT_TRUE(StartProxyCoroutine(L));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(RunLua(L, "assert(started == true and resumed == nil)\n"
                        "assert(coroutine.status(Proxy_Coroutine) == 'suspended')"),
              "");

    struct Case {
        const char* script;
        const char* logged;
    };
    // The cases run in turn on one state, so each keeps the earlier changes: Init raising, no
    // Init, no Proxy, and no coroutine library; each start returns false, logs with a LUA: prefix
    // and leaves the stack as found.
    const Case failures[] = {
        {"function Proxy.Init() error('init failed') end", "LUA: test:1: init failed\n"},
        {"Proxy.Init = nil", "LUA: "},
        {"Proxy = nil", "LUA: "},
        {"coroutine = 5", "LUA: "},
    };
    for (const Case& c : failures) {
        ASSERT_EQ(RunLua(L, c.script), "");
        LogWatch log;
        EXPECT_FALSE(StartProxyCoroutine(L)) << c.script;
        EXPECT_TRUE(log.Has(c.logged)) << c.script << ": " << log.Text();
        EXPECT_EQ(lua_gettop(L), top);
    }
}

TEST(ProxyLifetime, DeletedWithTheLastOwner)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_Proxy::Register(L);
    LogWatch log;
    // The only handle is a local, so a full collection deletes the proxy and logs it.
    ASSERT_EQ(RunLua(L, "do local p = lua_Proxy() end"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(log.Has("Lua proxy deleted.\n"));

    // A proxy the controller still holds outlives the state without touching it.
    ASSERT_EQ(RunLua(L, "Proxy = lua_Proxy()"), "");
    lua_getglobal(L, "Proxy");
    std::shared_ptr<lua_Proxy> held = LuaClassBinding<lua_Proxy>::Get(L, -1);
    // held keeps the proxy past the close of the state, and its reset deletes it.
    lua_close(L);
    ASSERT_TRUE(held);
    LogWatch later;
    held.reset();
    EXPECT_TRUE(later.Has("Lua proxy deleted.\n"));
}

}  // namespace
