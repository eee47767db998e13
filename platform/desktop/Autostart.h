#pragma once
// Programs started at log-on: XDG autostart entries, $XDG_CONFIG_HOME/autostart/<id>.desktop
// (~/.config/autostart without the variable), standing in for the user's Run key.
// Implemented: writing, reading and removing one entry of type Application with its command;
//   entries marked Hidden=true read as absent, as desktops treat them; the session's start told
//   apart from a start by hand (the entry passes kSessionStartArgument).
// Not implemented: OnlyShowIn/NotShowIn, TryExec, localised names, the system-wide directories.

#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

// The argument an entry adds after its command, so that a program can tell that the session
// started it at log-on (nothing else on Linux says so). The commands read back leave it out.
inline constexpr const char* kSessionStartArgument = "/AUTORUN";
// Whether a command line (the arguments joined by blanks) holds kSessionStartArgument.
bool IsSessionStart(const std::string& commandLine);

// The entry's file; empty when the id is not a plain file name ([A-Za-z0-9_.-], no leading dot).
std::string AutostartEntryPath(const std::string& id);

// Writes (or replaces) the entry atomically; the session runs the command with
// kSessionStartArgument added. False with a reason when the id or an argument cannot
// be written (control characters have no form in an Exec line) or the file cannot be written.
bool WriteAutostartEntry(const std::string& id, const std::string& displayName,
                         const std::vector<std::string>& command, std::string* error = nullptr);

// The entry's command (without kSessionStartArgument); nullopt when there is no entry, it is hidden, or its Exec line is malformed.
std::optional<std::vector<std::string>> ReadAutostartEntry(const std::string& id);

// True when no entry is left.
bool RemoveAutostartEntry(const std::string& id);

// The Exec value of a command as it stands in the file: each argument quoted when it holds a
// reserved character (a blank, a quote, '\', '$', ...), '%' doubled, and the string escapes applied
// on top, as freedesktop.org's desktop entry format orders. Empty when an argument holds a control character.
std::string EncodeExecValue(const std::vector<std::string>& command);
// The reverse; field codes other than "%%" are dropped. nullopt when the quoting is malformed.
std::optional<std::vector<std::string>> DecodeExecValue(const std::string& value);

}  // namespace platform::desktop
