// Script bindings of materials and the tuning tree, and the engine-side utilities.

#include "Scene/ScriptBindings.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Scene/EngineUtilities.h"
#include "Scene/Object.h"
#include "Utils/Lua/LuaBind.h"
#include "Utils/TuningControl.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs a chunk that returns one value; that value as text, or "error: " and the message.
std::string LuaResultOf(lua_State* L, const std::string& code)
{
    // Loading and running are chained, so a syntax error and a runtime error both end here with
    // the message on top of the stack; the pop keeps the stack balanced for the next chunk.
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        // lua_tostring gives null for an error value that is not a string or number, which leaves
        // the message empty after the prefix.
        std::string error = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_pop(L, 1);
        return error;
    }
    // Numbers become text here, so 2.5 comes back as "2.5"; nil, and any value lua_tostring cannot
    // convert, comes back as "(nil)".
    std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return result;
}

// Each test gets its own effect manager over the test materials folder and a fresh Lua state with
// the standard libraries and the engine's bindings registered.
class ScriptBindings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Destroying first clears any manager another test left behind, so GetInstance builds one
        // over this fixture's storage.
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&storage);
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterLuabindClasses(L);
    }
    void TearDown() override
    {
        // The Lua state holds raw pointers pushed from the fixture, so it is closed before the
        // material goes, and the material goes before the effect manager it was set up with.
        lua_close(L);
        material.reset();
        EffectManager::DestroyInstance();
    }

    RecordingDeviceHolder holder;
    Storage::CDiskStorage storage{VELLMOOR_TEST_DATA_DIR "/materials"};
    lua_State* L = nullptr;
    std::unique_ptr<Material> material;
    TuningControl tuning;
};

TEST_F(ScriptBindings, MaterialPrintsAsAnObjectAndTakesTemplates)
{
    material = std::make_unique<Material>();
    LuaBind::Push(L, material.get());
    lua_setglobal(L, "m");
    const std::string text = LuaResultOf(L, "return tostring(m)");
    // rfind at position 0 is a starts-with check; the name between "Object(" and the comma is
    // empty for a new material.
    EXPECT_EQ(text.rfind("Object(, 0x", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')');

    EXPECT_EQ(LuaResultOf(L, "m:SetEffectNameTemplate('SemanticsTest') return 'ok'"), "ok");
    EXPECT_EQ(material->BeginPass(holder.device, 0), S_OK);
    // Only log text written after this position is searched, so earlier messages cannot satisfy
    // the check.
    const std::size_t before = g_Log.Position();
    EXPECT_EQ(LuaResultOf(L, "m:SetEffectNameTemplate('Basic[') return 'ok'"), "ok");
    EXPECT_EQ(material->BeginPass(holder.device, 0), S_OK) << "drawing goes on with the old effect";
    EXPECT_NE(g_Log.TextSince(before).find("FAILED to find suitable effect \"Basic[\""), std::string::npos);

    // Two numbers match no bound signature; the binding's error comes back through the pcall as
    // text.
    const std::string bad = LuaResultOf(L, "m:SetEffectNameTemplate(12, 13)");
    EXPECT_NE(bad.find("No matching overload"), std::string::npos) << bad;
    // The dot call passes 'x' as self instead of a Material, so the call must fail.
    EXPECT_NE(LuaResultOf(L, "m.SetEffectNameTemplate('x', 'y')").find("error"), std::string::npos);
}

TEST_F(ScriptBindings, TuningGetAndLinksReachLua)
{
    LuaBind::Push(L, &tuning);
    lua_setglobal(L, "t");
    // Get with a default creates the parameter; a later default (7) does not overwrite the stored
    // 2.5.
    EXPECT_EQ(LuaResultOf(L, "return t:Get('Lua.Value', 2.5)"), "2.5");
    EXPECT_TRUE(tuning.HasParameter("Lua.Value"));
    EXPECT_EQ(LuaResultOf(L, "return t:Get('Lua.Value', 7)"), "2.5");

    // Adding a link calls the function once at once with the current value, so seen holds one
    // entry.
    EXPECT_EQ(LuaResultOf(L, "seen = {} t:AddParameterLink('Lua.Value', function(v) seen[#seen + 1] = v end) return #seen"),
              "1");
    // Get returns a reference, so this assignment changes the stored value; the default 0 is
    // unused because the parameter exists.
    tuning.Get("Lua.Value", 0) = 4.0f;
    tuning.CallParameterLinks("Lua.Value");
    EXPECT_EQ(LuaResultOf(L, "return #seen .. ' ' .. seen[2]"), "2 4");
    EXPECT_NE(LuaResultOf(L, "t:AddParameterLink('Lua.Value', 5)").find("No matching overload"), std::string::npos);
}

TEST(EngineUtilities, CollectObjectTreeIsBreadthFirst)
{
    Object root("Root"), first("First"), second("Second"), grandchild("Grandchild");
    root.Link(&first);
    root.Link(&second);
    first.Link(&grandchild);
    std::vector<Object*> list;
    // The count includes the root; the order lists the root, then both children, then the
    // grandchild.
    ASSERT_EQ(CollectObjectTree(&root, list), 4u);
    EXPECT_EQ(list[1], &first);
    EXPECT_EQ(list[2], &second);
    EXPECT_EQ(list[3], &grandchild);
}

TEST(EngineUtilities, TuningRectCreatesItsValuesOnlyWhenEnabledAndBlankMaterialsAreZero)
{
    RecordingDeviceHolder holder;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(holder.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    TuningControl tuning;
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    // Enable is not set yet, so the call creates no position or size values and draws nothing.
    DrawTuningRect(tuning, texture, "Rect");
    EXPECT_FALSE(tuning.HasParameter("Rect.X"));
    EXPECT_TRUE(holder.device->Draws().empty());
    tuning.Get("Rect.Enable", 0) = 1.0f;
    DrawTuningRect(tuning, texture, "Rect.");
    // Once enabled, the rectangle's values are created with a width of 300 and an alpha of 255.
    EXPECT_EQ(tuning.Get("Rect.Width", 0), 300.0f);
    EXPECT_EQ(tuning.Get("Rect.Alpha", 0), 255.0f);
    EXPECT_FALSE(holder.device->Draws().empty());
    holder.device->EndScene();
    texture->Release();

    // CreateMaterial needs a live effect manager, so a fresh one is set up over the materials
    // folder.
    EffectManager::DestroyInstance();
    Storage::CDiskStorage storage{VELLMOOR_TEST_DATA_DIR "/materials"};
    EffectManager::GetInstance(&storage);
    {
        std::unique_ptr<Material> blank(CreateMaterial());
        EXPECT_EQ(blank->GetD3DMaterial().Diffuse.r, 0.0f);
        EXPECT_EQ(blank->GetD3DMaterial().Ambient.a, 0.0f);
        EXPECT_TRUE(blank->IsTwoSided());
    }
    EffectManager::DestroyInstance();
}

}  // namespace
