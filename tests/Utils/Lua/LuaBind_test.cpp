#include "Utils/Lua/LuaBind.h"

#include "Utils/Lua/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// Small stand-ins for the engine classes scripts reach directly.
struct Material {
    std::string name;
    std::string effectTemplate;
    void SetEffectNameTemplate(const std::string& text) { effectTemplate = text; }
};

struct Mesh {
    Material* material = nullptr;
    bool skinning = false;
    Material* GetMaterial() { return material; }
    void SetEnableHardwareSkinning(bool enable) { skinning = enable; }
};

struct Object {
    virtual ~Object() = default;
    std::string name;
    std::string animation;
    const std::string& GetName() const { return name; }
    // Writes all seven arguments comma-separated into animation; the stream prints bools as 1 and
    // 0, so a call ending in true, false gives "1,0" at the end.
    void StartMatrixAnimation(float start, float end, float from, float to, int loops, bool a, bool b)
    {
        std::ostringstream text;
        text << start << "," << end << "," << from << "," << to << "," << loops << "," << a << "," << b;
        animation = text.str();
    }
};

// Something in front of Object, so the GeomObject -> Object cast moves the pointer.
struct Tagged {
    virtual ~Tagged() = default;
    // Checked after scripts have run, to show that writes meant for the Object part did not land
    // in the Tagged part.
    int tag = 0x5a5a;
};

// Tagged comes first, so the Object part lies at an offset inside GeomObject and converting a
// pointer between the two changes its address.
struct GeomObject : Tagged, Object {
    std::vector<Mesh*> meshes;
    bool visible = true;
    bool visibleChildren = false;
    int GetNumMeshes() const { return static_cast<int>(meshes.size()); }
    void SetVisible(bool value, bool children)
    {
        visible = value;
        visibleChildren = children;
    }
};

// The binding checks the index the engine does not check.
Mesh* GetMeshChecked(GeomObject& object, int index)
{
    // Throws for indices outside 0 to count-1, and the exception's text reaches the script as its
    // Lua error; indices are zero-based, so GetMesh(1) from Lua is the second mesh.
    if (index < 0 || index >= object.GetNumMeshes())
        throw std::out_of_range("GetMesh: no mesh " + std::to_string(index));
    return object.meshes[static_cast<size_t>(index)];
}

struct SceneStandIn {
    std::map<std::string, GeomObject*> objects;
    GeomObject* GetGeomObject(const std::string& name)
    {
        auto found = objects.find(name);
        // An unknown name gives nullptr, which a script sees as nil.
        return found == objects.end() ? nullptr : found->second;
    }
};

struct TuningControl {
    std::map<std::string, float> values;
    std::map<std::string, std::vector<std::function<void(float)>>> links;
    // try_emplace stores the fallback only when the name is new, so the first caller's default
    // sticks: Get('x', 2.5) then Get('x', 7) both give 2.5.
    float Get(const std::string& name, float fallback) { return values.try_emplace(name, fallback).first->second; }
    void AddParameterLink(const std::string& name, std::function<void(float)> setter)
    {
        // The setter runs at once with the current value, creating the entry as 0 when the name is
        // unknown, and afterwards on every Set.
        setter(Get(name, 0));
        links[name].push_back(std::move(setter));
    }
    void Set(const std::string& name, float value)
    {
        // links[name] creates an empty list for a name with no links, so Set works for any name.
        values[name] = value;
        for (auto& link : links[name])
            link(value);
    }
};

float TuningGet(TuningControl& tuning, const std::string& name, float fallback) { return tuning.Get(name, fallback); }

void TuningAddParameterLink(TuningControl& tuning, const std::string& name, LuaBind::LuaFunction function)
{
    // The lambda holds its own copy of the LuaFunction, keeping the Lua function referenced for as
    // long as the link exists.
    tuning.AddParameterLink(name, [function](float value) { function(value); });
}

template <class T>
std::string Address(const T& object)
{
    std::ostringstream text;
    // Prints the object's address in hex so tostring text can be compared with the C++ object's
    // address.
    text << "0x" << std::hex << reinterpret_cast<uintptr_t>(&object);
    return text.str();
}
std::string ObjectText(Object& o) { return "Object(" + o.name + ", " + Address(o) + ")"; }
std::string GeomObjectText(GeomObject& o) { return "GeomObject(" + o.name + ", " + Address(o) + ")"; }
// Material's text begins with "Object(", which is the prefix the test checks for.
std::string MaterialText(Material& m) { return "Object(" + m.name + ", " + Address(m) + ")"; }
std::string MeshText(Mesh& m) { return "Mesh(" + Address(m) + ")"; }
std::string Describe(const Object& o) { return "object " + o.name; }

void RegisterClasses(lua_State* L)
{
    using namespace LuaBind;
    // Open runs in each state before any Class registration there.
    Open(L);
    Class<Material>(L, "Material").Def("SetEffectNameTemplate", &Material::SetEffectNameTemplate).ToString(&MaterialText);
    Class<Mesh>(L, "Mesh")
        .Def("GetMaterial", &Mesh::GetMaterial)
        .Def("SetEnableHardwareSkinning", &Mesh::SetEnableHardwareSkinning)
        .ToString(&MeshText);
    Class<Object>(L, "Object")
        .Def("GetName", &Object::GetName)
        .Def("StartMatrixAnimation", &Object::StartMatrixAnimation)
        .Def("Describe", &Describe)
        .ToString(&ObjectText);
    // Naming Object as the base lets a GeomObject be passed where an Object is expected and makes
    // Object's methods callable on it.
    Class<GeomObject, Object>(L, "GeomObject")
        .Def("GetNumMeshes", &GeomObject::GetNumMeshes)
        .Def("GetMesh", &GetMeshChecked)
        .Def("SetVisible", &GeomObject::SetVisible)
        .ToString(&GeomObjectText);
    Class<SceneStandIn>(L, "Scene").Def("GetGeomObject", &SceneStandIn::GetGeomObject);
    Class<TuningControl>(L, "TuningControl").Def("Get", &TuningGet).Def("AddParameterLink", &TuningAddParameterLink);
}

struct BindingTest : ::testing::Test {
    // The state is created in member order, before the constructor body opens its libraries and
    // registers the classes.
    lua_State* L = luaL_newstate();
    Material glass{"Glass", ""};
    Mesh meshes[2];
    GeomObject lamp;
    SceneStandIn scene;
    TuningControl tuning;

    BindingTest()
    {
        luaL_openlibs(L);
        RegisterClasses(L);
        meshes[1].material = &glass;
        lamp.name = "Lamp01";
        lamp.meshes = {&meshes[0], &meshes[1]};
        scene.objects["Lamp01"] = &lamp;
        // scene and tuning are pushed as pointers to fixture members, which outlive every script
        // run on this state.
        LuaBind::Push(L, &scene);
        lua_setglobal(L, "scene");
        LuaBind::Push(L, &tuning);
        lua_setglobal(L, "tuning");
    }
    ~BindingTest() override
    {
        // A test may close the state itself and set L to null, as
        // HeldFunctionsSurviveCopiesAndTheStateClosing does.
        if (L)
            lua_close(L);
    }
};

TEST_F(BindingTest, MethodsBaseClassesAndText)
{
    ASSERT_EQ(RunLua(L, R"(
        local lamp = scene:GetGeomObject("Lamp01")
        assert(scene:GetGeomObject("Nothing") == nil)
        assert(lamp:GetName() == "Lamp01")               -- a base method on the derived object
        assert(lamp:Describe() == "object Lamp01")       -- a free function of the base
        Object.StartMatrixAnimation(lamp, 0, 1000, 0.5, 1, 2, true, false)  -- derived where base expected
        lamp:SetVisible(false, true)
        assert(lamp:GetNumMeshes() == 2)
        local mesh = lamp:GetMesh(1)
        mesh:SetEnableHardwareSkinning(true)
        mesh:GetMaterial():SetEffectNameTemplate("Glass%s")
        assert(lamp:GetMesh(0):GetMaterial() == nil)
        lampText, materialText, meshText = tostring(lamp), tostring(mesh:GetMaterial()), tostring(mesh)
    )"),
              "");
    // All seven arguments came from the script, the bools true and false printing as 1 and 0.
    EXPECT_EQ(lamp.animation, "0,1000,0.5,1,2,1,0");
    EXPECT_FALSE(lamp.visible);
    EXPECT_TRUE(lamp.visibleChildren);
    EXPECT_TRUE(meshes[1].skinning);
    EXPECT_EQ(glass.effectTemplate, "Glass%s");
    // The text shows the address of the whole GeomObject, not of its Object part.
    EXPECT_EQ(GlobalString(L, "lampText"), "GeomObject(Lamp01, " + Address(lamp) + ")");
    EXPECT_EQ(GlobalString(L, "materialText").rfind("Object(Glass, 0x", 0), 0u);
    EXPECT_EQ(GlobalString(L, "meshText"), "Mesh(" + Address(meshes[1]) + ")");
    // The tag still holds its initial value, so calls on the Object part went through the adjusted
    // pointer.
    EXPECT_EQ(lamp.tag, 0x5a5a);
}

TEST_F(BindingTest, ArgumentsThatDoNotFitRaiseLuaErrors)
{
    struct Case {
        const char* code;
        const char* error;
    };
    // Each case expects a substring of its error: a number where a bool is wanted, a missing
    // argument, nil as the object, an object of the wrong class, a missing fallback, mesh indices
    // outside 0 to 1, a number where a function is wanted, and a foreign proxy.
    const Case cases[] = {
        {"scene:GetGeomObject('Lamp01'):SetVisible(1, true)",
         "No matching overload found, candidates:\nvoid SetVisible(GeomObject&,bool,bool)"},
        {"scene:GetGeomObject('Lamp01'):SetVisible(true)", "No matching overload found"},
        {"scene:GetGeomObject('Lamp01').SetVisible(nil, true, true)", "No matching overload found"},
        {"GeomObject.GetNumMeshes(scene)", "int GetNumMeshes(GeomObject&)"},
        {"Mesh.SetEnableHardwareSkinning(scene:GetGeomObject('Lamp01'), true)", "No matching overload found"},
        {"tuning:Get('x')", "float Get(TuningControl&,std::string,float)"},
        {"scene:GetGeomObject('Lamp01'):GetMesh(2)", "GetMesh: no mesh 2"},
        {"scene:GetGeomObject('Lamp01'):GetMesh(-1)", "GetMesh: no mesh -1"},
        {"scene:GetGeomObject('Lamp01'):GetMesh(1e300)", "GetMesh: no mesh 2147483647"},
        {"tuning:AddParameterLink('x', 5)", "No matching overload found"},
        {"Object.GetName(newproxy(true))", "No matching overload found"},
    };
    // 1e300 is expected to reach GetMeshChecked as 2147483647, the largest int, where the check
    // refuses it like 2 and -1.
    for (const Case& c : cases) {
        std::string error = RunLua(L, c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
    }
    // No failed call reached SetVisible, so the lamp is still visible.
    EXPECT_TRUE(lamp.visible);
}

// A script must not pass a userdata of its own off as a bound object, nor hand one to the
// class's text function: either would read outside the userdata and call through its bytes.
TEST_F(BindingTest, ScriptsCannotForgeObjects)
{
    // The first attempt copies a userdata key from the scene's metatable onto a fresh proxy and
    // borrows its __index; the second hands a bare proxy to __tostring. Both must end in a Lua
    // error.
    const char* const attempts[] = {
        R"(local mt = getmetatable(scene)
           local marker
           for k in pairs(mt) do if type(k) == 'userdata' then marker = k end end
           local fake = newproxy(true)
           getmetatable(fake)[marker] = true
           getmetatable(fake).__index = mt.__index
           return fake:GetGeomObject('Lamp01'))",
        "return getmetatable(scene).__tostring(newproxy(true))",
    };
    for (const char* code : attempts)
        EXPECT_NE(RunLua(L, code), "") << code;
    // Scene has no ToString, and its default text is expected to start with the class name and an
    // opening parenthesis.
    EXPECT_EQ(RunLua(L, "assert(tostring(scene):find('^Scene %('))"), "");
}

TEST_F(BindingTest, TuningGetCreatesWithTheFirstDefault)
{
    // The second default of 7 is ignored; both globals read 2.5 and only one entry exists.
    ASSERT_EQ(RunLua(L, "a = tuning:Get('People.Speed', 2.5) b = tuning:Get('People.Speed', 7)"), "");
    EXPECT_EQ(GlobalNumber(L, "a"), 2.5);
    EXPECT_EQ(GlobalNumber(L, "b"), 2.5);
    EXPECT_EQ(tuning.values.count("People.Speed"), 1u);
}

TEST_F(BindingTest, LinkedLuaFunctionRunsAtOnceAndOnEveryChange)
{
    // The preset value is what the link receives at once, so seen[1] is 0.5.
    tuning.values["Light"] = 0.5f;
    // Linked from inside a coroutine, as the people's scripts run.
    ASSERT_EQ(RunLua(L, R"(
        seen = {}
        local co = coroutine.create(function()
            tuning:AddParameterLink("Light", function(v) seen[#seen + 1] = v end)
            coroutine.yield()
        end)
        assert(coroutine.resume(co))
        co = nil
        collectgarbage()
    )"),
              "");
    // The coroutine was collected before these sets, yet the link must still call the Lua
    // function, so seen ends as 0.5, 2, 3.
    tuning.Set("Light", 2);
    tuning.Set("Light", 3);
    ASSERT_EQ(RunLua(L, "assert(#seen == 3 and seen[1] == 0.5 and seen[2] == 2 and seen[3] == 3)"), "");

    LogWatch log;
    // The link errs at once when it is called with 0, yet RunLua succeeds: errors in linked
    // functions are logged, as the checks after Set confirm.
    ASSERT_EQ(RunLua(L, "tuning:AddParameterLink('Broken', function(v) error('bad link') end)"), "");
    tuning.Set("Broken", 1);
    EXPECT_TRUE(log.Has("FAILED to run a Lua function:"));
    EXPECT_TRUE(log.Has("bad link"));
}

TEST_F(BindingTest, HeldFunctionsSurviveCopiesAndTheStateClosing)
{
    ASSERT_EQ(RunLua(L, "calls = 0 function Count(v) calls = calls + v end"), "");
    lua_getglobal(L, "Count");
    // The function at the stack top is referenced, so it can be popped right away.
    auto original = std::make_unique<LuaBind::LuaFunction>(L, -1);
    lua_pop(L, 1);
    LuaBind::LuaFunction copy = *original;
    original.reset();  // the copy holds a reference of its own
    // Removing the global and collecting garbage must not free the function while the copy still
    // references it.
    ASSERT_EQ(RunLua(L, "Count = nil collectgarbage()"), "");
    // The call passes 2 to Count and returns true when the call succeeds.
    EXPECT_TRUE(copy(2));
    EXPECT_EQ(GlobalNumber(L, "calls"), 2.0);

    ASSERT_EQ(RunLua(L, "tuning:AddParameterLink('Fog', function(v) end)"), "");
    // Both the Fog link and the copy refer into the state being closed here.
    lua_close(L);
    L = nullptr;
    // The links outlive the state: they do nothing and release nothing.
    EXPECT_FALSE(copy.IsValid());
    EXPECT_FALSE(copy(1));
    // Set still calls the Fog link; the test only expects the call to return normally.
    tuning.Set("Fog", 1);
}

TEST(Bindings, ClassesInTwoStates)
{
    lua_State* first = luaL_newstate();
    lua_State* second = luaL_newstate();
    luaL_openlibs(first);
    luaL_openlibs(second);
    RegisterClasses(first);
    RegisterClasses(second);
    GeomObject tree;
    tree.name = "Tree";
    // The same C++ object is pushed into both states.
    for (lua_State* L : {first, second}) {
        LuaBind::Push(L, &tree);
        lua_setglobal(L, "tree");
    }
    // Closing the first state must leave the registration and the object in the second state
    // usable.
    lua_close(first);
    EXPECT_EQ(RunLua(second, "assert(tree:GetName() == 'Tree') tree:SetVisible(false, false)"), "");
    EXPECT_FALSE(tree.visible);
    lua_close(second);
}

}  // namespace
