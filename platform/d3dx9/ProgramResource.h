#pragma once
// Resources of the program as D3DX's *FromResource calls name them.

#include "platform/system/Resources.h"

#include <string>

namespace platform::d3dx9 {

// "#108" for a numeric id (MAKEINTRESOURCEA puts it in the pointer's low 16 bits), else the name.
std::string ProgramResourceName(const char* resource);
// The RCDATA block of that name, or null when there is none or it is empty.
const platform::system::ResourceBlock* FindProgramResource(const char* resource);

}  // namespace platform::d3dx9
