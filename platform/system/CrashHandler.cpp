/*
 * Turns a fatal signal into a report file and a relaunch of the program. InstallCrashHandler opens
 * a private report directory, prunes old reports and copies every path into g_State's fixed
 * buffers before installing OnFatalSignal on an alternate stack. The handler builds text in
 * SafeWriter's fixed buffer, formats time by arithmetic, lets backtrace write straight to the
 * file, then re-executes the program with /SHOWEXCEPTION and the report path. An instance started
 * that way writes reports but does not relaunch. PrepareThreadForCrashes gives a thread its own
 * alternate stack, and FatalCheckFailed records a source location before raising SIGABRT.
 */
#include "platform/system/CrashHandler.h"

#include "platform/system/Diagnostics.h"
#include "platform/system/Paths.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace platform::system {

namespace {

// SIGABRT is included so that abort() and FatalCheckFailed also produce a report.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kAltStackSize = 256 * 1024;  // room for the handler and backtrace's unwinder
constexpr off_t kLogTailBytes = 16 * 1024;

// Everything the handler needs is prepared here at installation: it allocates nothing itself.
struct HandlerState {
    // Reports are created relative to this descriptor with openat. It is -1 when the directory was
    // refused, and then no report is written.
    int dirFd = -1;
    char dirPath[kPathMax] = {};
    char logPath[kPathMax] = {};
    char program[kPathMax] = {};
    char reportPath[kPathMax] = {};
    // This is false in a report instance, so a crash while showing a report does not relaunch
    // again.
    bool relaunch = true;
    char fatalFile[512] = {};
    unsigned fatalLine = 0;
    // FatalCheckFailed stores this after fatalFile and fatalLine, so when the handler sees true,
    // both are already written.
    std::atomic<bool> fatalCheck{false};
    // The first handler to run sets this; every later entry parks in pause().
    std::atomic<bool> entered{false};
};

HandlerState g_State;
void* g_AltStack = nullptr;

// The decimal digits of value, terminated, into text (24 bytes); returns their count.
int FormatDec(char* text, std::uint64_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return n;
}

// Appends to a fixed buffer and writes it out when full: no allocation, no stdio.
class SafeWriter {
public:
    explicit SafeWriter(int fd) : m_Fd(fd) {}
    ~SafeWriter() { Flush(); }

    void Put(const char* text)
    {
        while (*text)
            Char(*text++);
    }
    void Char(char c)
    {
        if (m_Used == sizeof m_Buffer)
            Flush();
        m_Buffer[m_Used++] = c;
    }
    void Dec(std::uint64_t value, int width = 0)
    {
        char text[24];
        const int n = FormatDec(text, value);
        for (int i = n; i < width; ++i)
            Char('0');
        Put(text);
    }
    void Hex(std::uint64_t value)
    {
        Put("0x");
        for (int shift = 60; shift >= 0; shift -= 4)
            Char("0123456789abcdef"[(value >> shift) & 0xF]);
    }
    void Flush()
    {
        // A write cut short by a signal is retried. On any other failure or a zero-byte write, the
        // rest is dropped and the buffer still emptied, so the handler never loops on a full disk.
        std::size_t done = 0;
        while (done < m_Used) {
            const ssize_t n = ::write(m_Fd, m_Buffer + done, m_Used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        m_Used = 0;
    }
    // Copies what is left of a descriptor.
    void CopyFrom(int fd)
    {
        Flush();
        char chunk[1024];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                Char(chunk[i]);
        }
        Flush();
    }
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
    char m_Buffer[1024];
    std::size_t m_Used = 0;
};

// strcpy that always terminates; false when the text did not fit.
bool CopyText(char* out, std::size_t size, const char* text)
{
    // size must be at least 1. With size 4 and "hello", it stores "hel" and returns false.
    const std::size_t length = std::strlen(text);
    const std::size_t n = std::min(length, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n == length;
}

void AppendText(char* out, std::size_t size, const char* text)
{
    // out must already be terminated; the text goes after its terminator and is truncated the same
    // way.
    const std::size_t used = std::strlen(out);
    if (used < size)
        CopyText(out + used, size - used, text);
}

void AppendDec(char* out, std::size_t size, std::uint64_t value)
{
    char text[24];
    FormatDec(text, value);
    AppendText(out, size, text);
}

const char* SignalName(int sig)
{
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        case SIGSYS: return "SIGSYS";
        default: return "signal";
    }
}

// UTC from the epoch by calendar arithmetic (gmtime is not async-signal-safe).
void PutUtc(SafeWriter& out, std::int64_t seconds)
{
    // Splits the time into whole days and the second of the day, flooring for negative times so
    // rest stays in 0 to 86399.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days are now counted from 0000-03-01, so leap days fall at the end of each year; an era is
    // 400 years, or 146097 days. For seconds 0: days 719468, era 4, doe 135080, yoe 369, doy 306,
    // mp 10, which gives day 1, month 1, year 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // Years here start in March, so January and February belong to the next calendar year.
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    out.Dec(static_cast<std::uint64_t>(year), 4);
    out.Char('-');
    out.Dec(static_cast<std::uint64_t>(month), 2);
    out.Char('-');
    out.Dec(static_cast<std::uint64_t>(day), 2);
    out.Char(' ');
    out.Dec(static_cast<std::uint64_t>(rest / 3600), 2);
    out.Char(':');
    out.Dec(static_cast<std::uint64_t>(rest / 60 % 60), 2);
    out.Char(':');
    out.Dec(static_cast<std::uint64_t>(rest % 60), 2);
    out.Put(" UTC");
}

// context is the ucontext_t passed to an SA_SIGINFO handler; the register layout is read per
// architecture.
void PutRegisters(SafeWriter& out, const void* context)
{
    out.Put("Registers:\n");
    if (!context) {
        out.Put("  (none)\n");
        return;
    }
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    static constexpr struct {
        const char* name;
        int index;
    } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                      {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                      {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                      {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    for (const auto& reg : kRegisters) {
        out.Put("  ");
        out.Put(reg.name);
        out.Put(" = ");
        out.Hex(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[reg.index]));
        out.Char('\n');
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        out.Put("  x");
        out.Dec(static_cast<std::uint64_t>(i));
        out.Put(" = ");
        out.Hex(uc->uc_mcontext.regs[i]);
        out.Char('\n');
    }
    out.Put("  sp = ");
    out.Hex(uc->uc_mcontext.sp);
    out.Put("\n  pc = ");
    out.Hex(uc->uc_mcontext.pc);
    out.Char('\n');
#else
    out.Put("  (not recorded on this architecture)\n");
#endif
}

void PutFileTail(SafeWriter& out, const char* path, off_t bytes)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        out.Put("  (cannot be read)\n");
        return;
    }
    // Seeks to the last bytes. When the file is shorter, the seek before offset 0 fails and the
    // whole file is copied from its start. bytes 0 copies the whole file, as done for
    // /proc/self/maps.
    if (bytes > 0 && ::lseek(fd, -bytes, SEEK_END) < 0)
        ::lseek(fd, 0, SEEK_SET);
    out.CopyFrom(fd);
    ::close(fd);
}

// Opens a new report file, never following a link and never reusing a name.
int CreateReport()
{
    // Tries crash-<pid>.txt, then crash-<pid>-1.txt up to -99. An existing name (EEXIST) or a link
    // (ELOOP) moves on to the next name; any other error gives up.
    if (g_State.dirFd < 0)
        return -1;
    const std::uint64_t pid = static_cast<std::uint64_t>(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64] = "crash-";
        AppendDec(name, sizeof name, pid);
        if (attempt > 0) {
            AppendText(name, sizeof name, "-");
            AppendDec(name, sizeof name, static_cast<std::uint64_t>(attempt));
        }
        AppendText(name, sizeof name, ".txt");
        const int fd = ::openat(g_State.dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            CopyText(g_State.reportPath, sizeof g_State.reportPath, g_State.dirPath);
            AppendText(g_State.reportPath, sizeof g_State.reportPath, "/");
            AppendText(g_State.reportPath, sizeof g_State.reportPath, name);
            return fd;
        }
        if (errno != EEXIST && errno != ELOOP)
            return -1;
    }
    return -1;
}

void WriteReport(int fd, int sig, const siginfo_t* info, const void* context)
{
    SafeWriter out(fd);
    out.Put("Crash report\nTime: ");
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    PutUtc(out, now.tv_sec);
    out.Put("\nProgram: ");
    out.Put(g_State.program);
    out.Put("\nProcess: ");
    out.Dec(static_cast<std::uint64_t>(::getpid()));
    out.Put("\nSignal: ");
    out.Dec(static_cast<std::uint64_t>(sig));
    out.Put(" (");
    out.Put(SignalName(sig));
    out.Put(")\nCode: ");
    out.Dec(static_cast<std::uint64_t>(info ? static_cast<unsigned>(info->si_code) : 0u));
    out.Put("\nAddress: ");
    out.Hex(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    out.Char('\n');
    if (g_State.fatalCheck.load()) {
        out.Put("Fatal check: ");
        out.Put(g_State.fatalFile);
        out.Put(", line ");
        out.Dec(g_State.fatalLine);
        out.Char('\n');
    }
    PutRegisters(out, context);
    out.Put("Backtrace:\n");
    // backtrace_symbols_fd writes to fd directly, so the buffered text must reach the file first
    // or the frames would land before the header.
    out.Flush();
    void* frames[64];
    const int count = ::backtrace(frames, static_cast<int>(std::size(frames)));
    ::backtrace_symbols_fd(frames, count, fd);
    out.Put("Memory map:\n");
    PutFileTail(out, "/proc/self/maps", 0);
    if (g_State.logPath[0]) {
        out.Put("Log tail (");
        out.Put(g_State.logPath);
        out.Put("):\n");
        PutFileTail(out, g_State.logPath, kLogTailBytes);
    }
    out.Flush();
    ::fsync(fd);
}

// Every descriptor above the standard three is closed by the exec, whoever opened it.
void SetCloseOnExec()
{
#if defined(SYS_close_range)
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0)
        return;
#endif
    for (int fd = 3; fd < 65536; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The handler's mask blocks every signal, so sig is restored to its default action and unblocked,
// then raised so the process ends by that signal. _exit with 128 + sig covers a raise that
// returns.
void Die(int sig)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context)
{
    // A second fault while the first is being handled (another thread, or the handler itself)
    // waits: the exec or the first handler's death ends it.
    if (g_State.entered.exchange(true)) {
        for (;;)
            ::pause();
    }
    // Without a report the relaunch still happens; argv[2] is then null, so the new instance gets
    // only the switch.
    const int fd = CreateReport();
    if (fd >= 0) {
        WriteReport(fd, sig, info, context);
        ::close(fd);
        static const char kSaid[] = "The program crashed; report: ";
        (void)!::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
        (void)!::write(STDERR_FILENO, g_State.reportPath, std::strlen(g_State.reportPath));
        (void)!::write(STDERR_FILENO, "\n", 1);
    }
    if (g_State.relaunch && g_State.program[0]) {
        SetCloseOnExec();
        // The new program must not start with the fatal signal blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        static char kSwitch[] = "/SHOWEXCEPTION";
        char* argv[] = {g_State.program, kSwitch, fd >= 0 ? g_State.reportPath : nullptr, nullptr};
        ::execve(g_State.program, argv, environ);
        static const char kFailed[] = "The crash-report program could not be started\n";
        (void)!::write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
    }
    Die(sig);
}

bool IsReportInstance()
{
    // /proc/self/cmdline separates arguments with NUL bytes, so each getline yields one argument.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0'))
        if (argument == "/SHOWEXCEPTION")
            return true;
    return false;
}

// A private directory: ours, not a link, open to nobody else. Returns its descriptor or -1.
int OpenReportDir(const std::string& dir)
{
    if (dir.empty())
        return -1;
    const std::filesystem::path path(dir);
    // Parents are created first. The directory itself is made with mode 0700, and an existing one
    // is kept as it is.
    if (path.has_parent_path())
        CreateDirectories(path.parent_path().string());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    // O_NOFOLLOW makes a link fail the open, and O_DIRECTORY does the same for a non-directory.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ReportDiagnostic("The crash report directory %s is refused (a link, or no directory)\n", dir.c_str());
        return -1;
    }
    struct stat info {};
    // Any group or other permission bit refuses the directory; its mode is not changed.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        ReportDiagnostic("The crash report directory %s is refused (another owner, or open to others)\n", dir.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string CrashReportDir()
{
    return StateDir() + "/Mosswick/crash";
}

bool InstallCrashHandler(const CrashHandlerSettings& settings)
{
    // backtrace loads its unwinder on first use: done now, not inside the handler.
    void* warm[4];
    ::backtrace(warm, 4);

    // Pruning depends on this: with keepReports 10, a normal start prunes to 9 while a report
    // instance keeps 10.
    const bool reportInstance = IsReportInstance();
    const int dirFd = OpenReportDir(settings.reportDir);
    // Room for the next report; a report instance's own report is already among them.
    if (dirFd >= 0)
        PruneCrashReports(settings.reportDir, std::max(0, settings.keepReports - (reportInstance ? 0 : 1)));
    const std::string program = settings.program.empty() ? ExecutablePath() : settings.program;
    // Fill the state with the handlers away, so a crash meanwhile never reads it half written.
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(sig, &action, nullptr);
    }
    // A repeated install closes the previous directory descriptor before storing the new one.
    if (g_State.dirFd >= 0)
        ::close(g_State.dirFd);
    g_State.dirFd = dirFd;
    CopyText(g_State.dirPath, sizeof g_State.dirPath, dirFd >= 0 ? settings.reportDir.c_str() : "");
    CopyText(g_State.logPath, sizeof g_State.logPath, settings.logPath.c_str());
    // A program path too long for the buffer is emptied rather than cut, and an empty program
    // turns the relaunch off.
    if (!CopyText(g_State.program, sizeof g_State.program, program.c_str()))
        g_State.program[0] = '\0';
    g_State.relaunch = !reportInstance;

    // Allocated on the first install only; later installs reuse it.
    if (!g_AltStack) {
        g_AltStack = std::malloc(kAltStackSize);  // lives as long as the process
        if (!g_AltStack)
            return false;
    }
    stack_t stack{};
    stack.ss_sp = g_AltStack;
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ReportDiagnostic("The crash handler's stack cannot be set (errno %d)\n", errno);
        return false;
    }
    bool installed = true;
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigfillset(&action.sa_mask);  // nothing else interrupts the report
        // sigaction is called before the && with installed, so every signal is attempted even
        // after one fails.
        installed = ::sigaction(sig, &action, nullptr) == 0 && installed;
    }
    return installed;
}

namespace {

// One thread's alternate stack below a guard page, and the stack it replaced, given back at the
// thread's end (before the thread's other clean-up, which may free the replaced one).
class ThreadAltStack {
public:
    // A thread's existing alternate stack is kept when it is enabled and large enough. Otherwise
    // one extra page is mapped below the new stack and made inaccessible, so overflowing the
    // alternate stack faults instead of running into other memory.
    ThreadAltStack()
    {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
            return;
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t size = kAltStackSize + page;
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        ::mprotect(memory, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = kAltStackSize;
        // On failure the mapping is released and m_Memory stays null, so the destructor does
        // nothing.
        if (::sigaltstack(&stack, &m_Previous) != 0) {
            ::munmap(memory, size);
            return;
        }
        m_Memory = memory;
        m_Size = size;
    }
    // When setting a stack, sigaltstack accepts only 0 or SS_DISABLE as flags, so the saved flags
    // are reduced to one of them. The memory is unmapped only if the old stack was restored, since
    // the call fails while the thread is running on this stack.
    ~ThreadAltStack()
    {
        if (!m_Memory)
            return;
        stack_t previous = m_Previous;
        if (previous.ss_flags & SS_DISABLE) {
            previous = stack_t{};
            previous.ss_flags = SS_DISABLE;
        } else {
            previous.ss_flags = 0;
        }
        if (::sigaltstack(&previous, nullptr) == 0)
            ::munmap(m_Memory, m_Size);
    }
    ThreadAltStack(const ThreadAltStack&) = delete;
    ThreadAltStack& operator=(const ThreadAltStack&) = delete;

private:
    void* m_Memory = nullptr;
    std::size_t m_Size = 0;
    stack_t m_Previous{};
};

}  // namespace

void PrepareThreadForCrashes()
{
    // Constructed on the first call in each thread and destroyed at that thread's exit; later
    // calls in the same thread do nothing.
    thread_local ThreadAltStack stack;
    (void)stack;
}

void FatalCheckFailed(const char* file, unsigned line)
{
    // A null file is recorded as "?", and the text is cut to 511 bytes.
    CopyText(g_State.fatalFile, sizeof g_State.fatalFile, file ? file : "?");
    g_State.fatalLine = line;
    g_State.fatalCheck.store(true);
    ::raise(SIGABRT);
    ::_exit(128 + SIGABRT);  // SIGABRT ignored or blocked
}

// lstat refuses links and non-regular files. The canonical parent must equal the canonical report
// directory, so a file in a subdirectory or anywhere else is refused, whatever links or .. the
// paths contain.
bool IsCrashReportFile(const std::string& path, const std::string& reportDir)
{
    if (path.empty() || reportDir.empty())
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::error_code error;
    const auto parent = std::filesystem::canonical(std::filesystem::path(path).parent_path(), error);
    if (error)
        return false;
    const auto dir = std::filesystem::canonical(reportDir, error);
    return !error && parent == dir;
}

// Errors land in error and are ignored, so an unreadable directory prunes nothing. Regular files
// that are not links are sorted newest first by modification time, and every file past keep is
// removed; keep 0 or below removes them all.
void PruneCrashReports(const std::string& reportDir, int keep)
{
    struct Entry {
        std::filesystem::file_time_type time;
        std::filesystem::path path;
    };
    std::vector<Entry> reports;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(reportDir, error))
        if (entry.is_regular_file(error) && !entry.is_symlink(error))
            reports.push_back({entry.last_write_time(error), entry.path()});
    if (static_cast<int>(reports.size()) <= keep)
        return;
    std::sort(reports.begin(), reports.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
    for (std::size_t i = static_cast<std::size_t>(std::max(0, keep)); i < reports.size(); ++i)
        std::filesystem::remove(reports[i].path, error);
}

}  // namespace platform::system
