#pragma once
// The people scripts' faces of scene objects: lua_Object (placement, matrix animations through its
// own AnimationController) and lua_GeomObject (visibility, mesh-frame and skeletal animations), made
// by the lua_Scene look-ups, which also store each as the global named after its object where that
// global is free (nil or another face). A face outlives its object only detached: then every method
// logs that no object is attached and does nothing.

#include "Scene/AnimationController.h"
#include "Utils/Lua/LuaProxy.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <memory>
#include <string>

class Object;
class Scene;

// Reports a person's position to GetDistanceToUnit; the people's "Unit" implements it.
class ILuaUnitPosition {
public:
    static constexpr char kLuaClassName[] = "Unit";
    virtual bool GetUnitPosition(float* x, float* y, float* z) = 0;

protected:
    ~ILuaUnitPosition() = default;
};

class lua_Object : public LuaSceneFace {
public:
    static constexpr char kLuaClassName[] = "lua_Object";

    lua_Object() : lua_Object(1) {}
    ~lua_Object() override;
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    static void Register(lua_State* L);

    void Attach(Object* object, Scene* scene);
    // Lets go of the object: the controller (and its skinning modifiers) goes first, while the
    // object still lives.
    void Detach() override;
    // The name over the object on screen and the wire cube around it, when debug output is on.
    void DrawDebugInfo() override;

    int GetPosition(lua_State* L);
    int SetPosition(lua_State* L);
    int AddAnimation(lua_State* L);
    int StartAnimation(lua_State* L);
    int StopAnimation(lua_State* L);
    int GetName(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int SetAnimationSpeed(lua_State* L);
    int GetParentName(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);
    int Clone(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int SetBoundingBoxSize(lua_State* L);
    int SetStartAnimationFromParent(lua_State* L);
    int GetDistanceToCamera(lua_State* L);
    int PrintHierarchyToLog(lua_State* L);
    int SetMatrixFromObject(lua_State* L);
    int SetMatrixFromObjectAbs(lua_State* L);
    int RotateX(lua_State* L);
    int RotateY(lua_State* L);
    int RotateZ(lua_State* L);
    int RotateParentZ(lua_State* L);
    int SetScale(lua_State* L);
    int GetEulerAngles(lua_State* L);

    bool m_bOutputDebugInfo = false;
    float m_fBoundingBoxSize = 50.0f;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    std::unique_ptr<AnimationController> m_pAnimationController = std::make_unique<AnimationController>();
    int32_t m_Kind = 1;
    // The face's userdata in the registry, so look-ups hand out the same value (LUA_NOREF: none).
    int m_HandleRef = LUA_NOREF;

protected:
    explicit lua_Object(int32_t kind) : m_Kind(kind) {}
    // False (logged, the stack emptied) when no object is attached.
    bool HasObject(lua_State* L, const char* function);
    enum NameLine { kObjectName, kGeomObjectName };
    // A refused call: its failure line (printf form), then the face's name line ("\tObject name: ..."
    // or "\tlua_GeomObject name: ..."); 0, the call's result count.
    int Refuse(NameLine nameLine, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // The deletion lines, when debug output is on and an object is attached.
    void LogDeletion() const;
    // Pushes a vector table (the script's "Vector" metatable when there is one) of the values.
    static void PushVector(lua_State* L, float x, float y, float z);
    // o.local = (before ? m : o.local) x (before ? o.local : m), external control released.
    int Transform(lua_State* L, const char* function, bool before, void (*make)(D3DXMATRIX*, float));
};

class lua_GeomObject : public lua_Object {
public:
    static constexpr char kLuaClassName[] = "lua_GeomObject";

    lua_GeomObject() : lua_Object(2) {}
    ~lua_GeomObject() override;

    static void Register(lua_State* L);

    int IsVisible(lua_State* L);
    int SetVisible(lua_State* L);
    int AddMeshAnimation(lua_State* L);
    int AddSkeletalAnimation(lua_State* L);
    int GetMaterialName(lua_State* L);
    int Clone(lua_State* L);
    int SetMaterial(lua_State* L);
};

// Registers lua_Scene with its methods, lua_Object and lua_GeomObject.
void RegisterSceneFaces(lua_State* L);
