// The rows of "Unit" for animations, animation sets, the collision animation and the queries;
// registered after the rows of Unit.cpp.

#include "scenery/people/Unit.h"

namespace {

// Each row gives the name a script calls and the CUnit member it runs. The quoted string, spelling
// included, is the name scripts must use, and renaming it changes the script-facing method. The
// final row of two nulls marks the end of the table, so new rows go above it. The array has
// internal linkage and is reachable only through UnitBehaviourMethods.
const LuaMethodEntry<CUnit> kBehaviourMethods[] = {
    {"AddSkeletalAnimation", &CUnit::AddSkeletalAnimation},
    {"AddMeshAnimation", &CUnit::AddMeshAnimation},
    {"AddMatrixAnimation", &CUnit::AddMatrixAnimation},
    {"StartUnblockedAnimation", &CUnit::StartUnblockedAnimation},
    {"StartUnblockedAnimationBlending", &CUnit::StartUnblockedAnimationBlending},
    {"GetAnimationLength", &CUnit::GetAnimationLength},
    {"StopAnimation", &CUnit::StopAnimation},
    {"IsAnimationStarted", &CUnit::IsAnimationStarted},
    {"SetAnimationSpeed", &CUnit::SetAnimationSpeed},
    {"GetAnimationSpeed", &CUnit::GetAnimationSpeed},
    {"SetUseAnimationSet", &CUnit::SetUseAnimationSet},
    {"AddAnimationToSet", &CUnit::AddAnimationToSet},
    {"ClearAnimationSet", &CUnit::ClearAnimationSet},
    {"SetAnimationSetLoop", &CUnit::SetAnimationSetLoop},
    {"GetNumAnimationsInSet", &CUnit::GetNumAnimationsInSet},
    {"GetNumAnimationsInSetName", &CUnit::GetNumAnimationsInSetName},
    {"GetCurrentSetAnimation", &CUnit::GetCurrentSetAnimation},
    {"AddSetAnimationParameters", &CUnit::AddSetAnimationParameters},
    {"AddSpeedDependentAnimation", &CUnit::AddSpeedDependentAnimation},
    {"SetCollisionExternalAnimation", &CUnit::SetCollisionExternalAnimation},
    {"EnableCollisionExtarnalAnimation", &CUnit::EnableCollisionExtarnalAnimation},
    {"LyingInFrustum", &CUnit::LyingInFrustum},
    {"SetUsageFrustumCulling", &CUnit::SetUsageFrustumCulling},
    {"SetBoundingBoxScale", &CUnit::SetBoundingBoxScale},
    {"GetRandomSurfacePosition", &CUnit::GetRandomSurfacePosition},
    {"GetRandomSurfacePositionEx", &CUnit::GetRandomSurfacePositionEx},
    {"GetRandomSurfacePositionCollection", &CUnit::GetRandomSurfacePositionCollection},
    {"GetNearestUnit", &CUnit::GetNearestUnit},
    {"IsInFOV", &CUnit::IsInFOV},
    {"SetFOV", &CUnit::SetFOV},
    {"GetGeomObjectName", &CUnit::GetGeomObjectName},
    {"GetRootDummyName", &CUnit::GetRootDummyName},
    {"SetScale", &CUnit::SetScale},
    {"GetScale", &CUnit::GetScale},
    {"SetUserAngles", &CUnit::SetUserAngles},
    {"SetUserAngleX", &CUnit::SetUserAngleX},
    {"SetUserAngleY", &CUnit::SetUserAngleY},
    {"SetUserAngleZ", &CUnit::SetUserAngleZ},
    {"TurnByAngle", &CUnit::TurnByAngle},
    {"SetPositionFromObject", &CUnit::SetPositionFromObject},
    {"GetUnitState", &CUnit::GetUnitState},
    {"WasCollisionDetected", &CUnit::WasCollisionDetected},
    {nullptr, nullptr},
};

}  // namespace

// Returns the first row of a static array that lives for the whole run. No count is given, so
// readers must stop at the row whose name is null.
const LuaMethodEntry<CUnit>* UnitBehaviourMethods()
{
    return kBehaviourMethods;
}
