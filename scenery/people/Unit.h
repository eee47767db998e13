#pragma once
// One person of a walk surface's crowd, seen by the scripts as "Unit": its model in the scene, its
// place and heading on the surface, its script variables and the coroutines resumed every frame.
//
// A unit is owned by its Lua handle and by its manager's list while it is in it. It ends once (End):
// out of the list, its model hidden, its coroutines released and its handle emptied, so a later
// call through the handle is refused with "Unit: the object is gone".

#include "Scene/AnimationController.h"
#include "Scene/LuaSceneFaces.h"
#include "Utils/Lua/LuaClassBinding.h"
#include "Utils/Timer.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/people/AnimationSetQueue.h"
#include "scenery/people/Path.h"
#include "scenery/people/UnitMotion.h"

#include <lua.hpp>

#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
class UnitManager;
class UnitSurface;

// ILuaUnitPosition is the only base: the scene faces read a "Unit" handle through it.
class CUnit final : public ILuaUnitPosition {
public:
    static constexpr char kLuaClassName[] = "Unit";
    static void Register(lua_State* L);

    CUnit();
    ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    struct CoroutineRecord {
        std::string name;
        int ref = LUA_NOREF;
        // A finished or failed coroutine is reported once, then its resumes are counted silently.
        bool failureLogged = false;
        long silentFailures = 0;
    };

    void BindGeomObject(GeomObject* object);
    void CreateCoroutine(lua_State* L, const std::string& functionName);
    void AddCoroutine(lua_State* L, const std::string& functionName);
    void Update(lua_State* L);
    void ApplyPlacement(float previousHeight);
    // With debug output on: the text lines beside the unit on screen, its heading, its path,
    // destination and box into the debug overlay (Update draws it every frame).
    void DrawDebugInfo();
    // The red marks of a path that could not be built: markers at the unit and at the target, joined.
    void DrawFailedPath(const D3DXVECTOR3& target);
    // Leaves the crowd for good: model hidden, coroutines and handle released (when the state is
    // still open), manager cleared, and with debug output on a log line. Later calls do nothing.
    void End(lua_State* L);
    // The settings a clone takes over from its source: speed, turning and walking state with their
    // times, the switches, both profiles and the scales.
    void CopySettings(const CUnit& source);
    bool HasEnded() const { return m_bEnded; }

    bool GetUnitPosition(float* x, float* y, float* z) override;

    // ---- Animations, animation sets, collision animation, queries and frustum use ----
    // (UnitAnimation.cpp, UnitAnimationSets.cpp, UnitQueries.cpp; their script rows are
    // UnitBehaviourMethods() in UnitBehaviourRows.cpp.)
    struct SpeedDependentAnimation {
        AnimationEntry* entry = nullptr;  // the controller's, lives as long as it
        float baseSpeed = 1.0f;           // the unit speed at which the clip plays at its own speed
    };
    struct SetAnimationParameters {
        float startSpeed = 0.0f;
        float endSpeed = 0.0f;
    };
    // Start parameters as a unit keeps them before anything was started.
    static AnimationRequest InitialAnimationParams();

    // The per-frame steps of Update: the animation set (first), frustum use and skinning after the
    // coroutines, then speed-dependent clips and the collision animation.
    void StepAnimationSet();
    void UpdateFrustumAndSkinning();
    void UpdateAnimationSpeeds();
    void UpdateCollisionAnimation();
    std::string NextSetAnimation();
    std::string GetCurrentSetAnimationName() const;
    // The 8 box corners through the model's world matrix against the six planes of the camera.
    bool FrustumTest() const;
    void EnableFrustumCulling(bool on);
    void UpdateBoundingBox();
    bool FindRandomSurfacePosition(D3DXVECTOR3& position);
    // A boolean argument for a setter; false (and the line logged) when it is missing. With a
    // label, the stack check follows.
    bool ReadFlag(lua_State* L, bool* value, const char* error, const char* label);
    // One of the user angles, in degrees, from a setter's argument.
    int SetUserAngle(lua_State* L, float D3DXVECTOR3::*component, const char* error, const char* label);
    // Null once the unit has ended.
    AnimationController* Animations() const { return m_pAnimationController.get(); }

    int AddSkeletalAnimation(lua_State* L);
    int AddMeshAnimation(lua_State* L);
    int AddMatrixAnimation(lua_State* L);
    int StartUnblockedAnimation(lua_State* L);
    int StartUnblockedAnimationBlending(lua_State* L);
    int GetAnimationLength(lua_State* L);
    int StopAnimation(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int SetAnimationSpeed(lua_State* L);
    int GetAnimationSpeed(lua_State* L);
    int SetUseAnimationSet(lua_State* L);
    int AddAnimationToSet(lua_State* L);
    int ClearAnimationSet(lua_State* L);
    int SetAnimationSetLoop(lua_State* L);
    int GetNumAnimationsInSet(lua_State* L);
    int GetNumAnimationsInSetName(lua_State* L);
    int GetCurrentSetAnimation(lua_State* L);
    int AddSetAnimationParameters(lua_State* L);
    int AddSpeedDependentAnimation(lua_State* L);
    int SetCollisionExternalAnimation(lua_State* L);
    int EnableCollisionExtarnalAnimation(lua_State* L);
    int LyingInFrustum(lua_State* L);
    int SetUsageFrustumCulling(lua_State* L);
    int SetBoundingBoxScale(lua_State* L);
    int GetRandomSurfacePosition(lua_State* L);
    int GetRandomSurfacePositionEx(lua_State* L);
    int GetRandomSurfacePositionCollection(lua_State* L);
    int GetNearestUnit(lua_State* L);
    int IsInFOV(lua_State* L);
    int SetFOV(lua_State* L);
    int GetGeomObjectName(lua_State* L);
    int GetRootDummyName(lua_State* L);
    int SetScale(lua_State* L);
    int GetScale(lua_State* L);
    int SetUserAngles(lua_State* L);
    int SetUserAngleX(lua_State* L);
    int SetUserAngleY(lua_State* L);
    int SetUserAngleZ(lua_State* L);
    int TurnByAngle(lua_State* L);
    int SetPositionFromObject(lua_State* L);
    int GetUnitState(lua_State* L);
    int WasCollisionDetected(lua_State* L);

    std::unique_ptr<AnimationController> m_pAnimationController = std::make_unique<AnimationController>();
    AnimationRequest m_LastAnimation = InitialAnimationParams();
    AnimationRequest m_CollisionAnimation = InitialAnimationParams();
    AnimationRequest m_SetAnimation = InitialAnimationParams();
    bool m_bUseCollisionAnimation = false;
    std::vector<SpeedDependentAnimation> m_SpeedDependentAnimations;
    AnimationSetQueue m_AnimationSet;
    std::map<std::string, SetAnimationParameters> m_AnimationSetParameters;
    bool m_bUseAnimationSet = false;
    bool m_bSetAnimationStarted = false;
    bool m_bInFrustum = true;
    float m_fFOV = 1.5707964f;
    D3DXVECTOR3 m_BoundingBoxCorners[8] = {};
    // ---- end of the animation and query block ----

    // Lua methods.
    int GetName(lua_State* L);
    int GetPosition(lua_State* L);
    int GetDirection(lua_State* L);
    int SetPosition(lua_State* L);
    int ForceSetPosition(lua_State* L);
    int GetRadius(lua_State* L);
    int SetRadius(lua_State* L);
    int SetVisible(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int AddDebugString(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int SetVariable(lua_State* L);
    int GetVariable(lua_State* L);
    int AddCoroutineLua(lua_State* L);
    int SetSpeed(lua_State* L);
    int GetSpeed(lua_State* L);
    int SetMaxSpeed(lua_State* L);
    int SetMinSpeed(lua_State* L);
    int SetAccelerationDist(lua_State* L);
    int SetDecelerationDist(lua_State* L);
    int SetAccelerationType(lua_State* L);
    int SetDestSpeed(lua_State* L);
    int SetRotationSpeed(lua_State* L);
    int GetRotationSpeed(lua_State* L);
    int SetZPosChangeSpeed(lua_State* L);
    int GetZPosChangeSpeed(lua_State* L);


    std::string m_Name;
    Object* m_pModelDummy = nullptr;
    GeomObject* m_pGeomObject = nullptr;
    Scene* m_pScene = nullptr;
    UnitManager* m_pManager = nullptr;
    UnitSurface* m_pSurface = nullptr;
    float m_fRadius = 0.0f;
    int32_t m_iPriority = 0;
    D3DXVECTOR3 m_vPosition{0, 0, 0};
    D3DXVECTOR3 m_vDirection{0, 1, 0};
    D3DXVECTOR3 m_vUserAngles{0, 0, 0};
    float m_fScale = 1.0f;
    float m_fSpeed = 10.0f;
    int32_t m_iAccelerationType = 1;  // 1 "Automatic", 2 "Manual"
    float m_fDestSpeed = 10.0f;
    UnitProfile m_SpeedProfile{10.0f, 1.0f, 10.0f, 10.0f};
    float m_fRotationSpeed = 1.5707964f;
    bool m_bUseFrustumCulling = false;
    float m_fBoundingBoxScale = 1.0f;
    float m_fZPosChangeSpeed = 0.0f;
    bool m_bUseSurfaceHeight = true;
    bool m_bOutputDebugInfo = false;
    std::vector<CoroutineRecord> m_Coroutines;
    std::map<std::string, std::string> m_Variables;
    std::vector<std::string> m_DebugStrings;
    int m_iLuaRef = -1;

    // ---- Walking: speed, turning, path steps and the handling of units in the way ----
    enum State : int32_t { kMoving = 1, kResolve = 2, kAvoid = 3 };
    static const char* GetStateName(int32_t state);

    // Speed at the start of every walking step: the profile along the path, or the manual ramp.
    void UpdateSpeed();
    // The facing toward a heading at the turning rate (the model's angle); the heading itself
    // without smoothing.
    float SmoothRotation(float heading);
    // The same with the rotation profile over the current turn.
    float SmoothRotationAccelerated(float heading);
    bool TurnTo(const D3DXVECTOR3& point);
    void TurnToAtOnce(const D3DXVECTOR3& point);

    // One step each, called by the scripts once a frame until OnPosition.
    void FollowPathStep(const D3DXVECTOR3& target);
    void MoveToStep(const D3DXVECTOR3& target);
    void FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    void MoveStep();
    bool BuildPathTo(const D3DXVECTOR3& target);
    bool TurnToPathDirection(const D3DXVECTOR3& target);

    bool DetectCollisions();
    void ResolveCollision(float step);
    int32_t ChooseAvoidSide(CUnit& other);
    bool ResolveStep(CUnit& other, float step, int32_t side);
    bool PushAside(CUnit& other);
    CUnit* FindOncomingUnit();
    bool IsOncoming(const CUnit& other) const;
    void SlowDown(float factor);
    void RestoreSpeed();
    // A short detour shifted by offset, walked in state Resolve (used by the pairwise collision
    // handling of the manager).
    void StartResolvePath(const D3DXVECTOR3& offset);

    // Custom paths and positions along the path.
    bool PlaceOnPath(float distance);
    bool BuildIntermediatePath(const std::string& name, float length, float* resultDistance);

    // Seconds since the previous frame and the unit's clock.
    float Elapsed() { return m_Timer.GetElapsedTime(); }
    float Now() { return static_cast<float>(m_Timer.GetTime()); }

    int BuildPathLua(lua_State* L);
    int FollowPath(lua_State* L);
    int MoveTo(lua_State* L);
    int Move(lua_State* L);
    int FollowRoundPathPos(lua_State* L);
    int OnPosition(lua_State* L);
    int TurnToPathDirectionLua(lua_State* L);
    int AllowAvoidingCollisions(lua_State* L);
    int SetAllowPriorityWhileResolving(lua_State* L);
    int PushLowerPriorityFromPath(lua_State* L);
    int SetUseAcceleration(lua_State* L);
    int SetUseSmoothRotation(lua_State* L);
    int SetMaxRotSpeed(lua_State* L);
    int SetMinRotSpeed(lua_State* L);
    int SetRotAccelerationDist(lua_State* L);
    int SetRotDecelerationDist(lua_State* L);
    int SetUseRotAcceleration(lua_State* L);
    int TurnToUnit(lua_State* L);
    int TurnToPosition(lua_State* L);
    int TurnToPositionAtOnce(lua_State* L);
    int SetCustomPath(lua_State* L);
    int SetPathLoop(lua_State* L);
    int SetUseSmoothPath(lua_State* L);
    int GetPathLength(lua_State* L);
    int GetPositionOnPath(lua_State* L);
    int SetPositionOnPath(lua_State* L);
    int BuildIntermediatePathLua(lua_State* L);
    int SetRandomPosition(lua_State* L);
    int IsValidSurfacePosition(lua_State* L);
    int SetGetPositionFromSurface(lua_State* L);
    int GetDistanceToObject(lua_State* L);
    int TurnToObject(lua_State* L);
    int FollowRoundPath(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);

    CPath m_Path;
    float m_fPathDistance = 0.0f;
    float m_fResolveTime = 0.0f;
    D3DXVECTOR3 m_vDestination{FLT_MAX, FLT_MAX, FLT_MAX};
    CLocalTimer m_Timer;
    float m_fWaitUntil = 0.0f;
    bool m_bOnPosition = true;
    bool m_bSmoothRotation = true;
    float m_fAngle = FLT_MAX;
    int32_t m_iState = kMoving;
    int32_t m_iAvoidSide = 1;
    std::vector<CUnit*> m_Colliding;
    bool m_bAllowPriorityWhileResolving = false;
    D3DXVECTOR3 m_vRoundPathCentre{FLT_MAX, FLT_MAX, FLT_MAX};
    D3DXVECTOR3 m_vRoundPathEnd{FLT_MAX, FLT_MAX, FLT_MAX};
    bool m_bAllowAvoiding = false;
    float m_fAvoidUntil = 0.0f;
    bool m_bUseAcceleration = false;
    bool m_bUseRotAcceleration = false;
    UnitProfile m_RotationProfile{1.5707964f, 0.15707964f, 0.7853982f, 0.7853982f};
    D3DXVECTOR3 m_vTurnStartDirection{FLT_MAX, FLT_MAX, FLT_MAX};
    bool m_bCollisionDetected = false;
    bool m_bPushLowerPriority = false;
    // Set while a collision keeps the unit from moving; cleared (and the animation restored) when
    // it is over.
    bool m_bCollisionAnimationActive = false;
    bool m_bRestoreAnimation = false;
    float m_fCollisionRadiusScale = 1.0f;
    bool m_bNearUnit = false;
    float m_fCrowdedSince = 0.0f;
    float m_fSlowDownUntil = 0.0f;
    std::set<CUnit*> m_NearUnits;
    float m_fSavedSpeed = 0.0f;
    bool m_bSlowedDown = false;
    bool m_bDetourActive = false;

private:
    // Logs the line and the unit's name.
    void ArgumentError(const char* line) const;
    int MakeCoroutine(lua_State* L, const std::string& functionName, const char* caller);
    void PlaceAt(const D3DXVECTOR3& position);
    // Where the unit's text starts on screen; false when it is not in front of the camera.
    bool ScreenPoint(unsigned* x, unsigned* y) const;
    // The model's local matrix at a facing angle.
    void SetModelMatrix(float angle);
    // Resolve steps: advance along the path; the overlap reaction.
    bool Advance(float step);
    // Moving or Resolve along a line or corner arc the unit laid itself; the rebuilds are the
    // kind's, at the end of a resolve arc and when the resolve time is up.
    void WalkOwnPath(const D3DXVECTOR3& end, const std::function<void()>& rebuildAtEnd,
                     const std::function<void()>& rebuildWhenDone);
    void ReactToOverlap(float step, float savedDistance, const D3DXVECTOR3& savedPosition,
                        const D3DXVECTOR3& savedDirection);
    // False while the unit waits (after giving way or being pushed).
    bool PassWait();
    void Crowding(float elapsed);
    // The surface test of a placement by script: the ground height where the surface has it, else
    // a node near enough.
    bool IsFreeSurfacePoint(D3DXVECTOR3& point) const;
    Object* PopLinkArgument(lua_State* L, const char* error, const char* function);
    // A number argument for a setter; false (and the line logged) when it is missing.
    bool ReadSetting(lua_State* L, float* value, const char* error, const char* label);

    bool m_bEnded = false;
};

// The rows of "Unit" defined outside Unit.cpp (animations, animation sets, queries).
const LuaMethodEntry<CUnit>* UnitBehaviourMethods();

// The heading of a direction: atan2(y, x) + pi/2 in [0, 2 pi); pi/2 without a length in x-y.
float UnitHeading(const D3DXVECTOR3& direction);
