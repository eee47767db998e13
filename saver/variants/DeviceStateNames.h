#pragma once
// Names and value texts of Direct3D 9 states for diagnostic logs: render states, texture-stage
// states, sampler states and their values, transforms, and a matrix as text.

#include "platform/d3d9/D3D9.h"

#include <cstddef>
#include <string>

// The 69 render states the cache verification draws from, and the 17 texture-stage states; a
// number outside a table gives the empty string (and is remembered in the table with that name).
std::string GetRenderStateName(DWORD state);
std::string GetTextureStageStateName(DWORD type);
// Entries in the tables now, unknown numbers looked up so far included.
std::size_t GetRenderStateNameCount();
std::size_t GetTextureStageStateNameCount();

// "Undefined: <n>" for a sampler state outside 1..10.
std::string GetSamplerStateName(DWORD type);
std::string GetSamplerStateValueText(DWORD type, DWORD value);
// "Undefined" for a transform without a name.
std::string GetTransformStateName(DWORD transform);
// The value as a signed decimal.
std::string StateValueToText(DWORD value);
// Four lines of four "%f" values separated by ", ".
std::string MatrixToText(const float matrix[16]);
