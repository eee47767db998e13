// X11 back end of the display survey: XRandR 1.5 monitors (virtual ones included), the modes of
// their outputs, EDID names, and the GL renderer through GLX_MESA_query_renderer.

#include "platform/desktop/Displays.h"
#include "platform/desktop/Edid.h"
#include "platform/desktop/X11Error.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/MachineFacts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <GL/glx.h>
#include <GL/glxext.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform::desktop {
namespace {

// A depth of 16 maps to R5G6B5, and every other depth (24, 30, 32 and so on) to X8R8G8B8.
int FormatOfDepth(int depth)
{
    return depth == 16 ? kFormatR5G6B5 : kFormatX8R8G8B8;
}

// The refresh rate in Hz is the dot clock divided by the pixels per frame, rounded. For example,
// 148500000 / (2200 × 1125 = 2475000) = 60.0, which gives 60. A mode with a zero total gives 0
// instead of a division by zero.
std::uint32_t RefreshOf(const XRRModeInfo& mode)
{
    const double total = static_cast<double>(mode.hTotal) * mode.vTotal;
    return total > 0 ? static_cast<std::uint32_t>(mode.dotClock / total + 0.5) : 0;
}

// Linear search of the mode table; null when the id is absent, for example a CRTC whose mode is
// None.
const XRRModeInfo* FindMode(const XRRScreenResources* resources, RRMode id)
{
    for (int i = 0; i < resources->nmode; ++i)
        if (resources->modes[i].id == id)
            return &resources->modes[i];
    return nullptr;
}

std::string ReadEdidName(Display* display, RROutput output)
{
    // only_if_exists is True: when no driver ever created this atom, no output can carry EDID, so
    // no request is sent.
    const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string name;
    // long_length counts 32-bit units, so 256 asks for up to 1024 bytes: the base block plus
    // extensions. Format 8 is required because EDID is a byte string.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format, &count,
                             &remaining, &data) == Success &&
        format == 8)
        name = EdidMonitorName(data, count);
    // Xlib may allocate data even when the format check fails, so the buffer is freed on every
    // path.
    if (data)
        XFree(data);
    return name;
}

// Adds the output's modes and, when it shows a picture, its current mode and gamma to the monitor.
void AddOutput(Display* display, XRRScreenResources* resources, RROutput id, int format, MonitorOutput& monitor,
               bool& haveCurrent)
{
    // Null for an id that no longer names an output; the monitor is then left as it is.
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, id);
    if (!output)
        return;
    // The modes of every output of one monitor accumulate in a single list; a mode shared by two
    // outputs appears twice.
    for (int i = 0; i < output->nmode; ++i)
        if (const XRRModeInfo* mode = FindMode(resources, output->modes[i]))
            monitor.modes.push_back({mode->width, mode->height, RefreshOf(*mode), format});
    // The first output with a readable EDID name supplies the name.
    if (monitor.monitorName.empty())
        monitor.monitorName = ReadEdidName(display, id);
    // Only the first lit output whose mode is found sets the desktop mode. Until then, each lit
    // output also overwrites the gamma size.
    if (output->crtc != None && !haveCurrent) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
            if (const XRRModeInfo* mode = FindMode(resources, crtc->mode)) {
                monitor.desktopMode = {mode->width, mode->height, RefreshOf(*mode), format};
                haveCurrent = true;
            }
            monitor.gammaRampSize = XRRGetCrtcGammaSize(display, output->crtc);
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeOutputInfo(output);
}

// Asks about renderer 0 of the screen. A default GpuInfo comes back when the extension or its two
// entry points are missing.
GpuInfo QueryGlxRenderer(Display* display, int screen)
{
    GpuInfo gpu;
    const char* extensions = glXQueryExtensionsString(display, screen);
    // Plain substring test on the space-separated extension list.
    if (!extensions || !std::strstr(extensions, "GLX_MESA_query_renderer"))
        return gpu;
    auto queryInteger = reinterpret_cast<PFNGLXQUERYRENDERERINTEGERMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
    auto queryString = reinterpret_cast<PFNGLXQUERYRENDERERSTRINGMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererStringMESA")));
    if (!queryInteger || !queryString)
        return gpu;
    // Three slots, because the version queries fill up to three values: core major and minor, and
    // driver major, minor and patch.
    unsigned int value[3] = {};
    // Software renderers answer 0xFFFFFFFF: no PCI vendor.
    if (queryInteger(display, screen, 0, GLX_RENDERER_VENDOR_ID_MESA, value) && value[0] != 0xFFFFFFFFu)
        gpu.vendorId = value[0];
    if (queryInteger(display, screen, 0, GLX_RENDERER_DEVICE_ID_MESA, value) && value[0] != 0xFFFFFFFFu)
        gpu.deviceId = value[0];
    // Megabytes; counted in 64 bits, as cards of 4 GB and more are common.
    if (queryInteger(display, screen, 0, GLX_RENDERER_VIDEO_MEMORY_MESA, value))
        gpu.videoMemoryBytes = static_cast<std::uint64_t>(value[0]) << 20;
    if (queryInteger(display, screen, 0, GLX_RENDERER_OPENGL_CORE_PROFILE_VERSION_MESA, value)) {
        gpu.glCoreMajor = static_cast<int>(value[0]);
        gpu.glCoreMinor = static_cast<int>(value[1]);
        // A reported core version of 0.x means no core profile, so glVersion keeps its default.
        if (gpu.glCoreMajor != 0)
            gpu.glVersion = std::to_string(gpu.glCoreMajor) + "." + std::to_string(gpu.glCoreMinor) + " (Core Profile)";
    }
    if (queryInteger(display, screen, 0, GLX_RENDERER_VERSION_MESA, value))
        std::copy(value, value + 3, gpu.driverVersion);
    // In the string query, the VENDOR_ID and DEVICE_ID tokens yield the vendor and device names
    // instead of numbers.
    if (const char* vendor = queryString(display, screen, 0, GLX_RENDERER_VENDOR_ID_MESA))
        gpu.driver = vendor;
    if (const char* device = queryString(display, screen, 0, GLX_RENDERER_DEVICE_ID_MESA))
        gpu.description = device;
    return gpu;
}

// Owns the connection it is given and closes it when destroyed.
class X11DisplayBackend : public IDisplayBackend {
public:
    explicit X11DisplayBackend(Display* display) : m_pDisplay(display) {}
    ~X11DisplayBackend() override { XCloseDisplay(m_pDisplay); }

    DisplayConfiguration Query() override
    {
        // Set before any request, so a failing RandR or GLX call is counted instead of ending the
        // process.
        X11ErrorTrap trap;
        DisplayConfiguration config;
        const int screen = DefaultScreen(m_pDisplay);
        // The kernel knows the PCI ids and the memory of some cards that GL does not report.
        config.gpus.push_back(CompleteGpuInfo(QueryGlxRenderer(m_pDisplay, screen), ReadSysfsGpu(),
                                              platform::system::SystemMemoryBytes()));
        // Monitors are surveyed after the GPU on the same connection and under the same trap.
        config.monitors = Monitors();
        // Errors of the calls above arrive by now; they leave the entries concerned empty.
        if (const int error = trap.LastError(m_pDisplay))
            platform::system::ReportDiagnostic("X error %d while surveying the displays\n", error);
        // An error is only reported; whatever was gathered is still returned.
        return config;
    }

    // The monitors alone, the primary first; the whole screen as one where RandR names none.
    std::vector<MonitorOutput> Monitors() const
    {
        const int screen = DefaultScreen(m_pDisplay);
        std::vector<MonitorOutput> monitors;
        // Leaves the list empty when RandR is older than 1.5 or the screen resources cannot be
        // read.
        QueryMonitors(screen, monitors);
        if (monitors.empty())
            monitors.push_back(WholeScreen(screen));
        // stable_partition keeps RandR's own order within the primary and non-primary groups. The
        // WholeScreen fallback is marked primary, so it leads too.
        std::stable_partition(monitors.begin(), monitors.end(), [](const MonitorOutput& m) { return m.primary; });
        return monitors;
    }

private:
    // Uses the root's size and default depth. The refresh is 0 because the core protocol does not
    // report one.
    MonitorOutput WholeScreen(int screen) const
    {
        MonitorOutput monitor;
        monitor.deviceName = "Screen " + std::to_string(screen);
        monitor.width = static_cast<std::uint32_t>(DisplayWidth(m_pDisplay, screen));
        monitor.height = static_cast<std::uint32_t>(DisplayHeight(m_pDisplay, screen));
        monitor.desktopMode = {monitor.width, monitor.height, 0, FormatOfDepth(DefaultDepth(m_pDisplay, screen))};
        monitor.modes = {monitor.desktopMode};
        monitor.primary = true;
        return monitor;
    }

    void QueryMonitors(int screen, std::vector<MonitorOutput>& monitors) const
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // Encodes the version so that 1.5 becomes 105 and 1.4 becomes 104; XRRGetMonitors needs
        // 1.5.
        if (!XRRQueryExtension(m_pDisplay, &eventBase, &errorBase) || !XRRQueryVersion(m_pDisplay, &major, &minor) ||
            major * 100 + minor < 105)
            return;
        const Window root = RootWindow(m_pDisplay, screen);
        const int format = FormatOfDepth(DefaultDepth(m_pDisplay, screen));
        // "Current" returns what the server already knows without probing the outputs again.
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_pDisplay, root);
        if (!resources)
            return;
        int count = 0;
        // get_active is True, so only active monitors are listed.
        XRRMonitorInfo* list = XRRGetMonitors(m_pDisplay, root, True, &count);
        for (int i = 0; list && i < count; ++i) {
            const XRRMonitorInfo& info = list[i];
            MonitorOutput monitor;
            if (char* name = XGetAtomName(m_pDisplay, info.name)) {
                monitor.deviceName = name;
                XFree(name);
            }
            monitor.x = info.x;
            monitor.y = info.y;
            // Negative sizes are clamped to 0 before the unsigned cast, so they cannot wrap to
            // huge values.
            monitor.width = static_cast<std::uint32_t>(std::max(info.width, 0));
            monitor.height = static_cast<std::uint32_t>(std::max(info.height, 0));
            monitor.primary = info.primary;
            bool haveCurrent = false;
            for (int o = 0; o < info.noutput; ++o)
                AddOutput(m_pDisplay, resources, info.outputs[o], format, monitor, haveCurrent);
            // A monitor drawn on part of an output (xrandr --setmonitor) runs at its own size.
            if (info.noutput == 0 || !haveCurrent)
                monitor.desktopMode = {monitor.width, monitor.height, 0, format};
            // A monitor without outputs gets its own size as its only mode, so the mode list is
            // never empty.
            if (info.noutput == 0)
                monitor.modes.push_back(monitor.desktopMode);
            monitors.push_back(std::move(monitor));
        }
        if (list)
            XRRFreeMonitors(list);
        // Freed last, because AddOutput reads mode data from these resources for every monitor.
        XRRFreeScreenResources(resources);
    }

    Display* m_pDisplay;
};

}  // namespace

// Opens a connection of its own and returns nullopt only when no display opens. An empty list
// cannot occur, since Monitors falls back to the whole screen.
std::optional<std::vector<MonitorOutput>> ListX11Monitors(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return std::nullopt;
    // Declared before the trap, so the trap is removed first and the backend's destructor then
    // closes the display.
    const X11DisplayBackend backend(display);  // closes the display
    X11ErrorTrap trap;
    std::vector<MonitorOutput> monitors = backend.Monitors();
    // The sync makes pending errors arrive while the trap is still set; the code itself is
    // dropped.
    trap.LastError(display);
    return monitors;
}

// Returns null when no display opens. Otherwise the backend takes over the connection and closes
// it when destroyed.
std::unique_ptr<IDisplayBackend> CreateX11DisplayBackend(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return nullptr;
    return std::make_unique<X11DisplayBackend>(display);
}

}  // namespace platform::desktop
