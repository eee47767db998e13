/*
 * Fills the global table by passing "gl" plus each listed name to getProc in list order, stopping
 * with false at the first null result and reporting that name through missing when it is non-null.
 */
#include "platform/d3d9/GLFunctions.h"

namespace platform::d3d9::gl {

Functions f;

bool Load(void* (*getProc)(const char*), const char** missing)
{
#define VELLMOOR_GL_LOAD(type, name)                                   \
    f.name = reinterpret_cast<type>(getProc("gl" #name));             \
    if (!f.name) {                                                     \
        if (missing)                                                   \
            *missing = "gl" #name;                                     \
        return false;                                                  \
    }
    VELLMOOR_GL_FUNCTIONS(VELLMOOR_GL_LOAD)
#undef VELLMOOR_GL_LOAD
    return true;
}

}  // namespace platform::d3d9::gl
