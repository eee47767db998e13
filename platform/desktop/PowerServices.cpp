/*
 * Reads and drives desktop power state through X11 extensions and through logind on D-Bus. Each
 * free function opens its own display or private system-bus connection, held by RAII handles that
 * close it on every return path. DisplayPowerWatch instead keeps one display in its State, opened
 * on the first question and remembered even when opening fails. logind properties are fetched with
 * Properties.Get; the returned message handle keeps the variant's bytes alive while the caller
 * reads them through the iterator.
 */
#include "platform/desktop/PowerServices.h"

#include "platform/desktop/X11Error.h"

#include <dbus/dbus.h>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <memory>

namespace platform::desktop {

namespace {

// Lets unique_ptr close the X connection when the handle goes out of scope.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle OpenDisplay(const std::string& name)
{
    // An empty name passes null, so Xlib falls back to $DISPLAY.
    return DisplayHandle(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

bool HasDpms(Display* display)
{
    int event = 0, error = 0;
    // DPMS is usable only when the extension is present and the server reports the display
    // capable.
    return DPMSQueryExtension(display, &event, &error) && DPMSCapable(display);
}

// A private connection to the system bus, closed with its handle.
struct BusCloser {
    void operator()(DBusConnection* bus) const
    {
        // A private connection must be closed before its last reference is dropped.
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
};
using BusHandle = std::unique_ptr<DBusConnection, BusCloser>;
struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<DBusMessage, MessageUnref>;

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
// Each blocking call waits at most five seconds for a reply.
constexpr int kCallTimeoutMs = 5000;

BusHandle OpenSystemBus(std::string* error)
{
    DBusError failure;
    dbus_error_init(&failure);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &failure);
    if (!bus) {
        // Prefers the bus's own message; the fallback text covers an error that carries none.
        if (error)
            *error = failure.message ? failure.message : "no system bus";
        dbus_error_free(&failure);
        return nullptr;
    }
    // Keeps libdbus from ending the process if the bus disconnects.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return BusHandle(bus);
}

MessageHandle Call(DBusConnection* bus, DBusMessage* request, std::string* error)
{
    DBusError failure;
    dbus_error_init(&failure);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, request, kCallTimeoutMs, &failure);
    // Call owns the request and releases it whether or not a reply comes.
    dbus_message_unref(request);
    if (!reply) {
        if (error)
            *error = failure.message ? failure.message : "no reply";
        dbus_error_free(&failure);
    }
    // A missing reply gives an empty handle, which callers test as failure; an error reply from
    // the service also arrives as null here, with its text in failure.
    return MessageHandle(reply);
}

// One property of logind's manager, read into the variant's iterator.
MessageHandle GetManagerProperty(DBusConnection* bus, const char* name, DBusMessageIter* value)
{
    DBusMessage* request =
        dbus_message_new_method_call(kLogindService, kLogindPath, "org.freedesktop.DBus.Properties", "Get");
    if (!request)
        return nullptr;
    const char* interface = kLogindManager;
    // Properties.Get takes the interface name first, then the property name.
    dbus_message_append_args(request, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    MessageHandle reply = Call(bus, request, nullptr);
    DBusMessageIter top;
    // The reply must start with a variant. value then points inside the reply, so it is valid only
    // while the returned handle lives.
    if (!reply || !dbus_message_iter_init(reply.get(), &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT)
        return nullptr;
    dbus_message_iter_recurse(&top, value);
    return reply;
}

}  // namespace

std::optional<double> X11IdleSeconds(const std::string& displayName)
{
    DisplayHandle display = OpenDisplay(displayName);
    int event = 0, error = 0;
    // Without the screen-saver extension the idle time cannot be read.
    if (!display || !XScreenSaverQueryExtension(display.get(), &event, &error))
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> idle;
    if (XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info))
        idle = static_cast<double>(info->idle) / 1000.0;
    // Freed on both paths, whether or not the query succeeded.
    XFree(info);
    return idle;
}

std::optional<ScreenSaverSettings> X11ScreenSaverSettings(const std::string& displayName)
{
    DisplayHandle display = OpenDisplay(displayName);
    if (!display)
        return std::nullopt;
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
    XGetScreenSaver(display.get(), &timeout, &interval, &preferBlanking, &allowExposures);
    ScreenSaverSettings settings;
    // A time-out of 0 means the server's saver is off.
    settings.active = timeout > 0;
    settings.timeoutSeconds = timeout;
    return settings;
}

std::optional<int> DpmsPowerOffTimeout(const std::string& displayName)
{
    DisplayHandle display = OpenDisplay(displayName);
    if (!display || !HasDpms(display.get()))
        return std::nullopt;
    CARD16 level = 0;
    BOOL enabled = False;
    CARD16 standby = 0, suspend = 0, off = 0;
    // If either query fails the answer is unknown, not 0.
    if (!DPMSInfo(display.get(), &level, &enabled) || !DPMSGetTimeouts(display.get(), &standby, &suspend, &off))
        return std::nullopt;
    if (!enabled)
        return 0;
    int first = 0;
    // The earliest non-zero stage wins, because a zero stage never acts; e.g. standby 0, suspend
    // 600 and off 300 give 300, and all zeros give 0.
    for (const CARD16 timeout : {standby, suspend, off})
        if (timeout > 0)
            first = first == 0 ? timeout : std::min<int>(first, timeout);
    return first;
}

bool DpmsForceMonitor(bool on, const std::string& displayName)
{
    DisplayHandle display = OpenDisplay(displayName);
    if (!display || !HasDpms(display.get()))
        return false;
    // A forced level is refused while DPMS is disabled; the trap keeps that error from ending us.
    X11ErrorTrap trap;
    DPMSForceLevel(display.get(), on ? DPMSModeOn : DPMSModeOff);
    // A non-zero error means the server refused the forced level.
    return trap.LastError(display.get()) == 0;
}

struct DisplayPowerWatch::State {
    std::string name;
    DisplayHandle display;
    bool opened = false;  // tried once: a display that is not there is not asked for again
    bool dpms = false;
    bool screenSaver = false;

    // Opens the display and probes both extensions once. Later calls return the same display, or
    // null every time if the first open failed.
    Display* Get()
    {
        if (!opened) {
            opened = true;
            display = OpenDisplay(name);
            if (display) {
                int event = 0, error = 0;
                dpms = HasDpms(display.get());
                screenSaver = XScreenSaverQueryExtension(display.get(), &event, &error);
            }
        }
        return display.get();
    }
};

DisplayPowerWatch::DisplayPowerWatch(std::string displayName) : m_State(std::make_unique<State>())
{
    m_State->name = std::move(displayName);
}

DisplayPowerWatch::~DisplayPowerWatch() = default;

std::optional<bool> DisplayPowerWatch::MonitorOn()
{
    Display* display = m_State->Get();
    if (!display || !m_State->dpms)
        return std::nullopt;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(display, &level, &enabled))
        return std::nullopt;
    // With DPMS disabled the monitor is never powered down, so it counts as on.
    return !enabled || level == DPMSModeOn;
}

bool DisplayPowerWatch::SaverActive()
{
    Display* display = m_State->Get();
    if (!display || !m_State->screenSaver)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    // Only the ScreenSaverOn state counts; a failed query reads as not active.
    const bool on = XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

std::optional<int> LogindIdleSuspendTimeout()
{
    BusHandle bus = OpenSystemBus(nullptr);
    if (!bus)
        return std::nullopt;
    DBusMessageIter value;
    MessageHandle action = GetManagerProperty(bus.get(), "IdleAction", &value);
    if (!action || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&value, &text);
    // Any idle action other than suspend answers 0, meaning no idle suspend.
    if (!text || std::string(text) != "suspend")
        return 0;
    // value is reused and now points into the second reply, which delay keeps alive.
    MessageHandle delay = GetManagerProperty(bus.get(), "IdleActionUSec", &value);
    if (!delay || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_UINT64)
        return std::nullopt;
    dbus_uint64_t microseconds = 0;
    dbus_message_iter_get_basic(&value, &microseconds);
    // Converts microseconds to whole seconds, capped at the largest int; e.g. 1800000000 gives
    // 1800.
    return static_cast<int>(std::min<dbus_uint64_t>(microseconds / 1000000u, 0x7fffffff));
}

bool LogindSuspend(std::string* error)
{
    BusHandle bus = OpenSystemBus(error);
    if (!bus)
        return false;
    DBusMessage* request = dbus_message_new_method_call(kLogindService, kLogindPath, kLogindManager, "Suspend");
    if (!request) {
        if (error)
            *error = "out of memory";
        return false;
    }
    // FALSE tells logind not to ask for authentication.
    dbus_bool_t interactive = FALSE;
    dbus_message_append_args(request, DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID);
    // Succeeds only when a reply arrives; Call writes the reason into error otherwise.
    return Call(bus.get(), request, error) != nullptr;
}

}  // namespace platform::desktop
