/*
 * Sets up and runs the Lua script that drives units on a surface. Init builds the surface file
 * name and calls InitLuaState, which reopens the script state, seeds Lua's random generator, and
 * publishes the UnitScene, Ctrl and Manager globals. It then runs UnitUtil.lua and the named
 * script, loads or generates the walk surface, and runs Manager.Init inside a coroutine. Only
 * success of that last step sets m_bInitialised, which Update and OnCameraChanged require. Script
 * errors go through FormatLuaError, which logs the message with up to two source lines either side
 * of the failing one.
 */
#include "scenery/people/UnitController.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/ScriptBindings.h"
#include "Utils/Lua/LuaBind.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "Utils/TuningControl.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitManager.h"

#include <cstring>
#include <string_view>

namespace {

// A newline is appended to each message; a non-string argument writes nothing.
int ToLog(lua_State* L)
{
    std::string text;
    if (LuaStackArgs{L}.String(&text)) {
        text += "\n";
        g_Log.Write(text);
    }
    return 0;
}

int DebugBreak(lua_State*)
{
    return 0;
}

// An error inside the file is reported with the file's own lines and does not stop the caller.
int DofileFromStorage(lua_State* L)
{
    std::string name;
    if (!LuaStackArgs{L}.String(&name))
        return 0;
    const int top = lua_gettop(L);
    UnitController::RunLuaFiles(L, name, nullptr);
    // Dropping back to the saved height discards whatever the file returned, or the error message
    // a failed run leaves behind.
    lua_settop(L, top);
    return 0;
}

// The text of line `number` (from 1) of source; lines end at "\n", a "\r" before it is dropped.
std::string_view SourceLine(std::string_view source, unsigned number)
{
    size_t start = 0;
    for (unsigned line = 1; line < number; ++line) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            return {};
        start = end + 1;
    }
    size_t end = source.find('\n', start);
    std::string_view text = source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

// The last run of digits between two colons on the message's first line; -1 when there is none.
long long FailingLine(std::string_view message)
{
    message = message.substr(0, message.find_first_of("\r\n"));
    // Colons are tried from the right, so "f.lua:12: bad x:7: y" gives 7, not 12. The digits must
    // sit between two colons, so a run at the very start or after any other character is skipped.
    for (size_t colon = message.rfind(':'); colon != std::string_view::npos && colon > 0;
         colon = message.rfind(':', colon - 1)) {
        size_t first = colon;
        while (first > 0 && message[first - 1] >= '0' && message[first - 1] <= '9')
            --first;
        if (first == colon || first == 0 || message[first - 1] != ':')
            continue;
        unsigned long long value = 0;
        // Accumulation stops once the value passes 32 bits, so long runs cannot overflow and yield
        // -1 instead.
        for (size_t i = first; i < colon && value <= 0xFFFFFFFFull; ++i)
            value = value * 10 + static_cast<unsigned>(message[i] - '0');
        return value > 0xFFFFFFFFull ? -1 : static_cast<long long>(value);
    }
    return -1;
}

}  // namespace

UnitController::~UnitController()
{
    Close();
}

// The weak manager handle is used only if the manager still lives. Clearing both handles leaves
// SetAmbient with nothing to act on until a new init succeeds.
void UnitController::Close()
{
    if (auto manager = m_Manager.lock())
        manager->EndUnits();
    m_Manager.reset();
    m_pManager = nullptr;
    m_Script.Close();
    m_bInitialised = false;
}

void UnitController::Init(Scene* scene, TuningControl* tuning, GeomObject* surfaceObject, const std::string& scriptName)
{
    m_pSurfaceObject = surfaceObject;
    char fileName[512];
    // A null surface object yields just ".bin", and names too long for the buffer are cut short.
    std::snprintf(fileName, sizeof fileName, "%s.bin", surfaceObject ? surfaceObject->GetName().c_str() : "");
    InitLuaState(scene, tuning, scriptName, fileName);
}

bool UnitController::InitLuaState(Scene* scene, TuningControl* tuning, const std::string& scriptName,
                                  const std::string& surfaceFileName)
{
    m_pScene = scene;
    if (!m_pUnitScene)
        m_pUnitScene = scene;
    m_ScriptName = scriptName;
    m_SurfaceFileName = surfaceFileName;
    m_bInitialised = false;
    // Ends the previous manager's units and closes the old state before reopening. m_bInitialised
    // stays false, so any early return below leaves the controller inactive.
    Close();
    // Only the script libraries: the full set's debug library would undo the guard against forged
    // objects, io and package reach files.
    if (!m_Script.Open(m_RunBudget, m_pUnitScene, tuning))
        return false;
    lua_State* L = m_Script.L;

    const int top = lua_gettop(L);
    lua_getglobal(L, "math");
    lua_getfield(L, -1, "randomseed");
    lua_remove(L, -2);
    const float seed = static_cast<float>(platform::system::CrtRand()) * 1.0384909e34f - 1.1754944e-38f;
    lua_pushnumber(L, seed);
    // A failing call leaves its error message on the stack, and popping it keeps the stack check
    // balanced.
    if (lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1);
    LuaCheckStackSize(L, "InitLuaState", top);

    RegisterLuabindClasses(L);
    LuaBind::Push(L, m_pUnitScene);
    lua_setglobal(L, "UnitScene");
    LuaBind::Push(L, tuning);
    lua_setglobal(L, "Ctrl");

    CUnit::Register(L);
    UnitManager::Register(L);

    lua_getglobal(L, UnitManager::kLuaClassName);
    // Calling the class global with no arguments builds the manager, and its one result must be a
    // bound UnitManager or init fails.
    if (lua_pcall(L, 0, 1, 0) != 0) {
        LogPrintf(g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return false;
    }
    std::shared_ptr<UnitManager> manager = LuaClassBinding<UnitManager>::Get(L, -1);
    if (!manager) {
        lua_pop(L, 1);
        return false;
    }
    lua_setglobal(L, "Manager");
    // m_Manager is weak and never keeps the manager alive, so every user locks it first.
    m_Manager = manager;
    m_pManager = manager.get();
    manager->SetScene(m_pUnitScene);
    manager->SetSurface(&m_Surface);

    lua_register(L, "_ToLog", ToLog);
    lua_register(L, "_DebugBreak", DebugBreak);
    lua_register(L, "dofileFromStorage", DofileFromStorage);

    // Only the main script's text is kept, for the Manager.Init error report. Clearing it first
    // keeps an earlier script's lines out of that report.
    m_ScriptSource.clear();
    LuaRestartBudget(L);
    // UnitUtil.lua runs first, so the main script can use what it defines. The run budget is
    // restarted before each file.
    if (!RunLuaFiles(L, "UnitUtil.lua", nullptr))
        return false;
    LuaRestartBudget(L);
    if (!RunLuaFiles(L, scriptName, &m_ScriptSource))
        return false;
    if (!StartProxyCoroutine(L))
        return false;
    InitRegularNet(L);
    m_bInitialised = RunManagerInit();
    return m_bInitialised;
}

bool UnitController::InitRegularNet(lua_State* L)
{
    // A surface object given to Init wins and is published to the script. Otherwise a UnitSurface
    // string set by the script names an object to look up in the scene.
    if (m_pSurfaceObject) {
        lua_pushstring(L, m_pSurfaceObject->GetName().c_str());
        lua_setglobal(L, "UnitSurface");
    } else {
        lua_getglobal(L, "UnitSurface");
        if (lua_type(L, -1) == LUA_TSTRING && m_pScene)
            m_pSurfaceObject = m_pScene->GetGeomObject(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    if (m_pSurfaceObject)
        m_pSurfaceObject->SetVisible(false, false);

    // Non-boolean globals read as false, and non-numbers fall back to the given default.
    auto readBoolean = [L](const char* name) {
        lua_getglobal(L, name);
        const bool value = lua_isboolean(L, -1) && lua_toboolean(L, -1);
        lua_pop(L, 1);
        return value;
    };
    auto readNumber = [L](const char* name, float fallback) {
        lua_getglobal(L, name);
        const float value = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : fallback;
        lua_pop(L, 1);
        return value;
    };
    // A saved surface is used only when LoadSurface is true and the file matches the object's
    // fingerprint; every other case generates a new one.
    if (readBoolean("LoadSurface") && m_pSurfaceObject) {
        const UnitSurfaceFile::Fingerprint fingerprint = UnitSurface::ComputeFingerprint(m_pSurfaceObject);
        if (m_Surface.Load(m_SurfaceFileName, fingerprint)) {
            m_Surface.FinishLoad(m_pSurfaceObject);
            return true;
        }
    }
    readBoolean("SaveSurface");
    int widthCells = static_cast<int>(readNumber("WidthCells", 0.0f));
    int heightCells = static_cast<int>(readNumber("HeightCells", 0.0f));
    if (!m_pSurfaceObject) {
        LogPrintf(g_Log, "Error while initializing units. \"UnitSurface\" was not set.\n");
        LogPrintf(g_Log, "\tSet value like UnitSurface = \"Plane01\";.\n");
        return false;
    }
    // If either count is below 1, both come from the world bounds divided by CellSize, which
    // defaults to 10. For example, x from 0 to 250 and y from 0 to 100 give 25 by 10 cells. A
    // CellSize of 0 or less keeps the counts as read.
    if (widthCells < 1 || heightCells < 1) {
        const float cellSize = readNumber("CellSize", 10.0f);
        if (cellSize > 0.0f) {
            const D3DXVECTOR3 low = m_pSurfaceObject->GetWorldBoundsMin(false);
            const D3DXVECTOR3 high = m_pSurfaceObject->GetWorldBoundsMax(false);
            const float reciprocal = 1.0f / cellSize;
            // A huge box over a tiny cell would not fit an int: the surface refuses absurd counts.
            const float width = (high.x - low.x) * reciprocal, height = (high.y - low.y) * reciprocal;
            widthCells = width < 2e9f && width > -2e9f ? static_cast<int>(width) : 0;
            heightCells = height < 2e9f && height > -2e9f ? static_cast<int>(height) : 0;
        }
    }
    LogPrintf(g_Log, "Generating surface %s at UnitController::InitRegularNet.\n", m_SurfaceFileName.c_str());
    return m_Surface.Generate(m_pSurfaceObject, widthCells, heightCells);
}

// Manager.Init runs in a coroutine with Manager as its first argument, and the coroutine is kept
// in the global Manager_Coroutine.
bool UnitController::RunManagerInit()
{
    lua_State* L = m_Script.L;
    if (!L)
        return false;
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "create");
    lua_remove(L, -2);
    lua_getglobal(L, "Manager");
    lua_getfield(L, -1, "Init");
    lua_remove(L, -2);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        LogPrintf(g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return false;
    }
    lua_setglobal(L, "Manager_Coroutine");

    const int top = lua_gettop(L);
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_remove(L, -2);
    lua_getglobal(L, "Manager_Coroutine");
    lua_getglobal(L, "Manager");
    LuaRestartBudget(L);
    // resume reports errors inside the coroutine as results rather than raising them, so pcall
    // only catches failures of resume itself.
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0) {
        LogPrintf(g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, top);
        return false;
    }
    const int results = lua_gettop(L) - top;
    // Two results with false first mean Init raised an error. A yield returns true, counts as
    // success and leaves the coroutine suspended.
    if (results == 2 && lua_isboolean(L, top + 1) && !lua_toboolean(L, top + 1)) {
        LogPrintf(g_Log, "Error in UnitManager:Init()\n");
        const char* message = lua_tostring(L, -1);
        FormatLuaError(m_ScriptName, m_ScriptSource.empty() ? "" : m_ScriptSource.data(), message ? message : "?");
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    return true;
}

bool UnitController::RunLuaFiles(lua_State* L, const std::string& fileName, std::vector<char>* source)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file) {
        LogPrintf(g_Log, "Error at UnitController::RunLuaFiles failed to open file '%s'\n", fileName.c_str());
        return false;
    }
    const int size = file->GetSize();
    // One extra zero byte ends the text so the error report can use it as a C string. A size of 0
    // or less counts as read, with empty text.
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    const bool read = size <= 0 || file->Read(buffer.data(), size) != 0;
    storage->CloseFile(file);
    if (!read) {
        LogPrintf(g_Log, "Error at UnitController::RunLuaFiles failed to open file '%s'\n", fileName.c_str());
        return false;
    }
    if (source)
        *source = buffer;
    // Named by the file, so messages read "<file>:<line>: <text>".
    const std::string chunkName = "=" + fileName;
    if (LuaLoadText(L, buffer.data(), buffer.size() - 1, chunkName.c_str()) != 0 ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        FormatLuaError(fileName, buffer.data(), message ? message : "?");
        return false;
    }
    return true;
}

void UnitController::FormatLuaError(const std::string& scriptName, const char* source, const std::string& message)
{
    LogPrintf(g_Log, "[%s] %s\n", scriptName.c_str(), message.c_str());
    const size_t lastColon = message.rfind(':');
    // The text after the last colon, such as " attempt to call a nil value" from "m.lua:12:
    // attempt to call a nil value", is printed after the arrow on the failing line.
    const std::string marker = lastColon == std::string::npos ? std::string() : message.substr(lastColon + 1);
    const long long line = FailingLine(message);
    if (line < 0)
        return;
    const std::string_view text = source ? std::string_view(source) : std::string_view();
    for (long long number = line - 2; number <= line + 2; ++number) {
        if (number < 1)
            continue;
        const std::string lineText(SourceLine(text, static_cast<unsigned>(number)));
        LogPrintf(g_Log, "%u: %s%s\n", static_cast<unsigned>(number), lineText.c_str(),
                  number == line ? (" <<<---" + marker).c_str() : "");
    }
}

void UnitController::Update()
{
    // Nothing runs until InitLuaState has fully succeeded, and the manager updates before the
    // proxy renders.
    if (!m_bInitialised || !m_Script.L)
        return;
    if (auto manager = m_Manager.lock())
        manager->Update(m_Script.L);
    if (m_Script.proxy)
        m_Script.proxy->Render(m_Script.L);
}

void UnitController::OnCameraChanged()
{
    if (m_bInitialised && m_Script.L)
        lua_Proxy::OnCameraChanged(m_Script.L);
}

namespace {

// Clamps to 0..1 and rounds to nearest: 0.5 gives 128.
uint32_t ColorChannel(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

}  // namespace

void UnitController::SetAmbient(float r, float g, float b, float a)
{
    auto manager = m_Manager.lock();
    if (!manager)
        return;
    // Packed as alpha, red, green, blue from high byte to low: r 1, g 0.5, b 0, a 1 gives
    // 0xFFFF8000.
    const D3DCOLOR color = ColorChannel(a) << 24 | ColorChannel(r) << 16 | ColorChannel(g) << 8 | ColorChannel(b);
    for (const auto& unit : manager->GetUnits()) {
        // Units without a geometry object are skipped; every other unit gets ambient turned on and
        // the same color.
        if (!unit || !unit->m_pGeomObject)
            continue;
        unit->m_pGeomObject->EnableAmbient(true, false);
        unit->m_pGeomObject->m_AmbientColor = color;
    }
}
