#include "Utils/Lua/LuaProxy.h"

#include "Utils/Lua/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct FakeTuning : ILuaProxyTuning {
    std::map<std::string, float> values;
    float GetCtrlValue(const std::string& name) override { return values[name]; }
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
        EXPECT_EQ(RunLua(L, "Proxy = lua_Proxy()"), "");
        lua_getglobal(L, "Proxy");
        proxy = LuaClassBinding<lua_Proxy>::Get(L, -1);
        lua_pop(L, 1);
    }
    ~ProxyTest() override
    {
        proxy.reset();
        lua_close(L);
    }
};

TEST_F(ProxyTest, TimeComesFromTheClockInSinglePrecision)
{
    EXPECT_EQ(RunLua(L, "assert(Proxy:GetTime() == 0 and Proxy:GetElapsedTime() == 0)"), "");
    FakeClock clock;
    clock.time = 1.1;
    clock.elapsed = 0.25f;
    proxy->SetClock(&clock);
    ASSERT_EQ(RunLua(L, "t, e = Proxy:GetTime(), Proxy:GetElapsedTime()"), "");
    EXPECT_EQ(GlobalNumber(L, "t"), static_cast<double>(1.1f));
    EXPECT_EQ(GlobalNumber(L, "e"), 0.25);
    proxy->SetClock(nullptr);
}

TEST_F(ProxyTest, TuningValuesAndChanges)
{
    LogWatch log;
    ASSERT_EQ(RunLua(L, "a = Proxy:GetCtrlValue('People.Speed') b = Proxy:ValueChanged('People.Speed')"), "");
    EXPECT_EQ(GlobalString(L, "a"), "(nil)");
    EXPECT_EQ(GlobalString(L, "b"), "(nil)");
    EXPECT_TRUE(log.Has("Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n"));
    EXPECT_TRUE(log.Has("Error at function lua_Proxy::ValueChanged TunningControl is not set.\n"));

    FakeTuning tuning;
    tuning.values["People.Speed"] = 2.5f;
    proxy->SetTuningControl(&tuning);
    proxy->MarkChanged("People.Speed");
    ASSERT_EQ(RunLua(L, "a = Proxy:GetCtrlValue('People.Speed') n = Proxy:GetCtrlValue('New')\n"
                        "c1 = tostring(Proxy:ValueChanged('People.Speed')) c2 = tostring(Proxy:ValueChanged('New'))"),
              "");
    EXPECT_EQ(GlobalNumber(L, "a"), 2.5);
    EXPECT_EQ(GlobalNumber(L, "n"), 0.0);
    EXPECT_EQ(tuning.values.count("New"), 1u);
    EXPECT_EQ(GlobalString(L, "c1"), "true");
    EXPECT_EQ(GlobalString(L, "c2"), "false");

    proxy->EndFrame();
    ASSERT_EQ(RunLua(L, "c1 = tostring(Proxy:ValueChanged('People.Speed'))"), "");
    EXPECT_EQ(GlobalString(L, "c1"), "false");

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
    auto* harbour = reinterpret_cast<Scene*>(&harbourScene);
    proxy->AddNamedScene(harbour, "Harbour");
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
    proxy->AddMessageListener(&first);
    proxy->AddMessageListener(&second);
    ASSERT_EQ(RunLua(L, "Proxy:SendMessage('Stop') Proxy:SendMessage(7)"), "");
    proxy->RemoveMessageListener(&first);
    ASSERT_EQ(RunLua(L, "Proxy:SendMessage('Go')"), "");
    EXPECT_EQ(journal, (std::vector<std::string>{"first:Stop", "second:Stop", "first:7", "second:7", "second:Go"}));
}

TEST_F(ProxyTest, SceneMethodsWithoutTheSceneGraphAnswerNil)
{
    LogWatch log;
    EXPECT_EQ(RunLua(L, "assert(Proxy:GetScene() == nil) Proxy:RegisterInCtrl('a', true, 'b')"), "");
    EXPECT_TRUE(log.Has("lua_Proxy::GetScene scene methods are not set"));
}

TEST_F(ProxyTest, StartProxyCoroutine)
{
    ASSERT_EQ(RunLua(L, "function Proxy.Init(proxy)\n"
                        "  started = rawequal(proxy, Proxy)\n"
                        "  coroutine.yield()\n"
                        "  resumed = true\n"
                        "end"),
              "");
    int top = lua_gettop(L);
    EXPECT_TRUE(StartProxyCoroutine(L));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(RunLua(L, "assert(started == true and resumed == nil)\n"
                        "assert(coroutine.status(Proxy_Coroutine) == 'suspended')"),
              "");

    struct Case {
        const char* script;
        const char* logged;
    };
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
    ASSERT_EQ(RunLua(L, "do local p = lua_Proxy() end"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(log.Has("Lua proxy deleted.\n"));

    // A proxy the controller still holds outlives the state without touching it.
    ASSERT_EQ(RunLua(L, "Proxy = lua_Proxy()"), "");
    lua_getglobal(L, "Proxy");
    std::shared_ptr<lua_Proxy> held = LuaClassBinding<lua_Proxy>::Get(L, -1);
    lua_close(L);
    ASSERT_TRUE(held);
    LogWatch later;
    held.reset();
    EXPECT_TRUE(later.Has("Lua proxy deleted.\n"));
}

}  // namespace
