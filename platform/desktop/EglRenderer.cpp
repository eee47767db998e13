// The GL renderer without an X display: a surfaceless EGL context (Mesa) is made for a moment to
// read the renderer's name and the highest core profile version it offers.

#include "platform/desktop/Displays.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace platform::desktop {
namespace {

constexpr unsigned kGlVendor = 0x1F00;
constexpr unsigned kGlRenderer = 0x1F01;
constexpr unsigned kGlMajorVersion = 0x821B;
constexpr unsigned kGlMinorVersion = 0x821C;

using GetStringFunction = const unsigned char* (*)(unsigned);
using GetIntegervFunction = void (*)(unsigned, int*);

EGLContext CreateCoreContext(EGLDisplay display, int major, int minor)
{
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,       major,
                                 EGL_CONTEXT_MINOR_VERSION,       minor,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

}  // namespace

GpuInfo QueryEglRenderer()
{
    GpuInfo gpu;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless") || !getPlatformDisplay)
        return gpu;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint eglMajor = 0, eglMinor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &eglMajor, &eglMinor))
        return gpu;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (eglBindAPI(EGL_OPENGL_API) && extensions && std::strstr(extensions, "EGL_KHR_no_config_context") &&
        std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
        // The renderer needs 3.3 core; a driver without it still tells its name through 3.2 or less.
        EGLContext context = CreateCoreContext(display, 3, 3);
        if (context == EGL_NO_CONTEXT)
            context = CreateCoreContext(display, 3, 2);
        if (context != EGL_NO_CONTEXT) {
            if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                auto getString = reinterpret_cast<GetStringFunction>(eglGetProcAddress("glGetString"));
                auto getIntegerv = reinterpret_cast<GetIntegervFunction>(eglGetProcAddress("glGetIntegerv"));
                if (getString && getIntegerv) {
                    if (const unsigned char* text = getString(kGlVendor))
                        gpu.driver = reinterpret_cast<const char*>(text);
                    if (const unsigned char* text = getString(kGlRenderer))
                        gpu.description = reinterpret_cast<const char*>(text);
                    getIntegerv(kGlMajorVersion, &gpu.glCoreMajor);
                    getIntegerv(kGlMinorVersion, &gpu.glCoreMinor);
                }
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(display, context);
        }
    }
    eglTerminate(display);
    return gpu;
}

}  // namespace platform::desktop
