#pragma once
// File-system paths of the user and the program. Directories follow the XDG base directory rules:
// an environment variable holding an absolute path wins, else the usual place under the home
// directory. Results carry no trailing slash.

#include <string>

namespace platform::system {

// The absolute, normalised form of a path (relative paths resolve against the current directory);
// empty when it cannot be formed.
std::string FullPath(const std::string& path);

// $HOME, else the password database's home directory of the user.
std::string HomeDir();

std::string ConfigDir();    // $XDG_CONFIG_HOME or ~/.config
std::string StateDir();     // $XDG_STATE_HOME or ~/.local/state
// $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR line of user-dirs.dirs, else ~/Pictures.
std::string PicturesDir();

// $XDG_RUNTIME_DIR; without it a directory of this user under the temporary directory, created with
// mode 0700. A directory there that belongs to someone else or is open to others is refused (empty
// result): sockets and locks placed in it must not be reachable by other users.
std::string RuntimeDir();

// $TMPDIR when it is an absolute path, else /tmp.
std::string TempDir();

// The running program's file and its directory (the installation directory); empty when unknown.
std::string ExecutablePath();
std::string ExecutableDir();

// Creates the directory and its parents (mode 0700 for the ones created). True when it exists.
bool CreateDirectories(const std::string& path);

}  // namespace platform::system
