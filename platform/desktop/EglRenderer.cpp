// The GL renderer without an X display: a surfaceless EGL context (Mesa) is made for a moment to
// read the renderer's name, its version texts and the highest core profile version it offers, and
// the video memory where the driver tells it (GL_NVX_gpu_memory_info; EGL has no renderer query).

#include "platform/desktop/Displays.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace platform::desktop {
namespace {

// GL enum values passed to the entry points that are fetched at run time through
// eglGetProcAddress; no GL header is included, so the numbers are spelled out here.
constexpr unsigned kGlVendor = 0x1F00;
constexpr unsigned kGlRenderer = 0x1F01;
constexpr unsigned kGlMajorVersion = 0x821B;
constexpr unsigned kGlMinorVersion = 0x821C;
constexpr unsigned kGlVersion = 0x1F02;
constexpr unsigned kGlExtensions = 0x1F03;
constexpr unsigned kGlNumExtensions = 0x821D;
// The driver reports this figure in kilobytes, and the shift by 10 below turns it into bytes: for
// example, 8388608 KB becomes 8589934592 bytes.
constexpr unsigned kGlDedicatedVideoMemoryNvx = 0x9047;  // kilobytes

using GetStringFunction = const unsigned char* (*)(unsigned);
using GetStringiFunction = const unsigned char* (*)(unsigned, unsigned);
using GetIntegervFunction = void (*)(unsigned, int*);

// Checks the indexed extension list one name at a time, as a core context requires. strcmp needs
// an exact match, so a name that merely starts with the wanted text does not count. If the count
// query leaves 0, the answer is false.
bool HasExtension(GetStringiFunction getStringi, GetIntegervFunction getIntegerv, const char* name)
{
    int count = 0;
    getIntegerv(kGlNumExtensions, &count);
    for (int i = 0; i < count; ++i) {
        const unsigned char* text = getStringi(kGlExtensions, static_cast<unsigned>(i));
        if (text && std::strcmp(reinterpret_cast<const char*>(text), name) == 0)
            return true;
    }
    return false;
}

// Makes a context with no config (EGL_KHR_no_config_context) that shares with nothing. It gives
// EGL_NO_CONTEXT when the driver does not offer that core version, so the caller can retry with a
// lower one.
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
    // Client extensions are asked on EGL_NO_DISPLAY. A null text, a missing surfaceless platform
    // or a missing entry point each return the empty GpuInfo before any display is touched.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless") || !getPlatformDisplay)
        return gpu;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint eglMajor = 0, eglMinor = 0;
    // Nothing has been initialised on this path, so it returns without eglTerminate.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &eglMajor, &eglMinor))
        return gpu;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Both context extensions are needed because the context has no config and is made current
    // with no surface.
    if (eglBindAPI(EGL_OPENGL_API) && extensions && std::strstr(extensions, "EGL_KHR_no_config_context") &&
        std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
        // The renderer needs 3.3 core; a driver without it still tells its name through 3.2 or less.
        EGLContext context = CreateCoreContext(display, 3, 3);
        if (context == EGL_NO_CONTEXT)
            context = CreateCoreContext(display, 3, 2);
        if (context != EGL_NO_CONTEXT) {
            // A caller's context (the renderer's own, on another display) is current again afterwards.
            const EGLDisplay callerDisplay = eglGetCurrentDisplay();
            const EGLContext callerContext = eglGetCurrentContext();
            const EGLSurface callerDraw = eglGetCurrentSurface(EGL_DRAW);
            const EGLSurface callerRead = eglGetCurrentSurface(EGL_READ);
            // The GL entry points only answer once a context is current on this thread, so every
            // query sits inside this branch.
            if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                auto getString = reinterpret_cast<GetStringFunction>(eglGetProcAddress("glGetString"));
                auto getIntegerv = reinterpret_cast<GetIntegervFunction>(eglGetProcAddress("glGetIntegerv"));
                auto getStringi = reinterpret_cast<GetStringiFunction>(eglGetProcAddress("glGetStringi"));
                if (getString && getIntegerv) {
                    if (const unsigned char* text = getString(kGlVendor))
                        gpu.driver = reinterpret_cast<const char*>(text);
                    if (const unsigned char* text = getString(kGlRenderer))
                        gpu.description = reinterpret_cast<const char*>(text);
                    if (const unsigned char* text = getString(kGlVersion))
                        gpu.glVersion = reinterpret_cast<const char*>(text);
                    // Runs even when GL_VERSION gave nothing; an empty text then yields zeros.
                    ParseDriverVersion(gpu.glVersion, gpu.driverVersion);
                    // This is the version of the context actually made, which the driver may raise
                    // above the requested 3.3 or 3.2.
                    getIntegerv(kGlMajorVersion, &gpu.glCoreMajor);
                    getIntegerv(kGlMinorVersion, &gpu.glCoreMinor);
                    if (getStringi && HasExtension(getStringi, getIntegerv, "GL_NVX_gpu_memory_info")) {
                        int kilobytes = 0;
                        getIntegerv(kGlDedicatedVideoMemoryNvx, &kilobytes);
                        if (kilobytes > 0)
                            gpu.videoMemoryBytes = static_cast<std::uint64_t>(kilobytes) << 10;
                    }
                }
                // The temporary context is released before the caller's context is restored. If
                // the caller had none, the thread is left with none current.
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                if (callerContext != EGL_NO_CONTEXT)
                    eglMakeCurrent(callerDisplay, callerDraw, callerRead, callerContext);
            }
            // The context is destroyed whether or not it could be made current.
            eglDestroyContext(display, context);
        }
    }
    // Reached on every path after a successful eglInitialize, including the paths where no context
    // could be made.
    eglTerminate(display);
    return gpu;
}

}  // namespace platform::desktop
