#pragma once
// Fatal-signal handling in place of an unhandled-exception filter and a minidump.
// Implemented: handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS on an
//   alternate stack (a stack overflow is caught on the installing thread); a text report (signal,
//   fault address, registers, backtrace, memory map, the log's tail) written with async-signal-safe
//   calls only; then the program is executed again as "<program> /SHOWEXCEPTION <report>", every
//   descriptor but the standard three closed on the way.
// Alternate stacks are per thread: a thread the program starts calls PrepareThreadForCrashes first,
//   so a stack overflow there is reported too.
// Not done: threads that libraries start themselves (the GL driver's, the sound mixer's) have no
//   alternate stack, so an overflow there ends the process without a report; nothing is decided in
//   the crashed process: the date rule and the dialog belong to the new one.

#include <string>

namespace platform::system {

// Where reports go: StateDir()/Mosswick/crash.
std::string CrashReportDir();

struct CrashHandlerSettings {
    // Created with mode 0700; one that is a symbolic link, belongs to another user or is open to
    // others is refused (the handler then writes no report but still relaunches).
    std::string reportDir = CrashReportDir();
    // The log file whose last bytes go into the report; empty: no log tail.
    std::string logPath;
    // Executed after the report; empty: this program (ExecutablePath()).
    std::string program;
    // Reports kept in the directory, the new one included; older ones are removed at installation.
    int keepReports = 10;
};

// Installs the handlers for the whole process. A process started with "/SHOWEXCEPTION" among its
// arguments (a report instance) still writes a report when it crashes but never relaunches, so a
// report instance that cannot run (no display for its dialog) cannot loop. Installing again replaces
// the settings. False when the handlers could not be installed.
bool InstallCrashHandler(const CrashHandlerSettings& settings);

// Gives the calling thread an alternate signal stack as large as the handler needs (kept when it
// has one that large already); it goes with the thread. Cheap: the pages are only reserved.
void PrepareThreadForCrashes();

// A failed fatal check: records where, then raises SIGABRT, so the report says which check failed.
[[noreturn]] void FatalCheckFailed(const char* file, unsigned line);

// Whether the path names a regular file (not a link) directly inside the report directory: a report
// instance attaches only such a file, whatever its command line says.
bool IsCrashReportFile(const std::string& path, const std::string& reportDir = CrashReportDir());

// Removes the oldest regular files of the directory (by modification time) beyond keep.
void PruneCrashReports(const std::string& reportDir, int keep);

}  // namespace platform::system
