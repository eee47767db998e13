// HLSL compiles and preprocessing run in a process of their own: glslang crashes on some malformed
// HLSL and has no bound on its work, and a shader file is outside data. A crash, a hang or a memory
// blow-up there becomes a compile error; the program goes on with what it does for any failed
// shader. The macro budget is checked here first, so that its error can name the macro.

#include "platform/shadercompiler/CompilerProcess.h"
#include "platform/shadercompiler/CompilerRequest.h"
#include "platform/shadercompiler/ExpansionBudget.h"
#include "platform/shadercompiler/Internal.h"
#include "platform/system/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace platform::shadercompiler {
namespace {

constexpr int kProcessError = 4601;
constexpr const char* kHelperName = "vellmoor-shader-compiler";

using Clock = std::chrono::steady_clock;

// The program beside our own executable, else the build tree's; empty when neither is there.
// Looked up at every start, so a compiler that was missing is found once it is back.
std::string FindHelper()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<std::size_t>(n));
        path = path.substr(0, path.rfind('/') + 1) + kHelperName;
        if (platform::system::IsExecutableFile(path))
            return path;
    }
    if (VellmoorBuildTreeShaderCompiler) {
        const std::string path = VellmoorBuildTreeShaderCompiler();
        if (platform::system::IsExecutableFile(path))
            return path;
    }
    return {};
}

// Only the sanitizers' settings pass to the compiler process; it needs nothing else of ours.
std::vector<std::string> HelperEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        for (const char* keep : {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "TSAN_OPTIONS="})
            if (entry.rfind(keep, 0) == 0)
                env.emplace_back(entry);
    }
    return env;
}

struct Outcome {
    bool ran = false;  // an answer came; otherwise the process gave no verdict
    std::string answer;
    std::string failure;  // why no answer came
};

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for `events`; false when the deadline passed.
bool Await(int fd, short events, Clock::time_point deadline)
{
    while (true) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

enum class Transfer { Done, Closed, TimedOut };

Transfer SendAll(int fd, const std::string& bytes, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!Await(fd, POLLOUT, deadline))
            return Transfer::TimedOut;
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return Transfer::Closed;
    }
    return Transfer::Done;
}

Transfer ReceiveExactly(int fd, std::size_t size, std::string& bytes, Clock::time_point deadline)
{
    char buffer[65536];
    while (bytes.size() < size) {
        if (!Await(fd, POLLIN, deadline))
            return Transfer::TimedOut;
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - bytes.size()), MSG_DONTWAIT);
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return Transfer::Closed;
    }
    return Transfer::Done;
}

// The compiler process is started once and serves request after request; one that crashed, hung
// or exhausted a limit is gone, and the next request starts another.
class CompilerProcess {
public:
    ~CompilerProcess() { Stop(); }

    void UseProgram(std::string path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Stop();
        program_ = std::move(path);
    }

    Outcome Run(const std::string& request)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Outcome outcome;
        if (pid_ < 0 && !Start(outcome.failure))
            return outcome;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(detail::kCompilerWallSeconds);
        Transfer t = SendAll(fd_, detail::Frame(request), deadline);
        std::string head;
        if (t == Transfer::Done)
            t = ReceiveExactly(fd_, 4, head, deadline);
        if (t == Transfer::Done) {
            std::uint32_t size = 0;
            std::memcpy(&size, head.data(), 4);
            t = size > detail::kMaxRequestBytes ? Transfer::Closed : ReceiveExactly(fd_, size, outcome.answer, deadline);
        }
        if (t == Transfer::Done) {
            outcome.ran = true;
            return outcome;
        }
        outcome.failure = t == Transfer::TimedOut ? "the shader compiler ran out of time" : Ended();
        Stop();
        return outcome;
    }

private:
    std::mutex mutex_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string program_;  // set by UseProgram; empty: looked up

    bool Start(std::string& failure)
    {
        const std::string helper = program_.empty() ? FindHelper() : program_;
        if (helper.empty() || !platform::system::IsExecutableFile(helper)) {
            failure = std::string("the shader compiler program '") + (helper.empty() ? kHelperName : helper) +
                      "' is missing";
            return false;
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            failure = std::string("cannot start the shader compiler: ") + std::strerror(errno);
            return false;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // Its crash reports would only be noise among ours; the error says what happened.
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &all);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<std::string> env = HelperEnvironment();
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = helper;
        char* argv[] = {program.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, helper.c_str(), &actions, &attributes, argv, envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = -1;
            failure = std::string("cannot start the shader compiler: ") + std::strerror(spawned);
            return false;
        }
        fd_ = fds[0];
        return true;
    }

    // Why the process stopped answering, once it has ended.
    std::string Ended()
    {
        int status = 0;
        pid_t done = 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && RemainingMs(deadline) > 0)
            ::usleep(1000);
        if (done != pid_)
            return "the shader compiler stopped answering";
        pid_ = -1;
        if (WIFSIGNALED(status))
            return WTERMSIG(status) == SIGXCPU ? "the shader compiler ran out of time"
                                               : std::string("the shader compiler crashed (") +
                                                     strsignal(WTERMSIG(status)) + ")";
        return "the shader compiler failed (out of memory or a fault)";
    }

    void Stop()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }
};

CompilerProcess& TheProcess()
{
    static CompilerProcess process;
    return process;
}

Outcome RunHelper(const std::string& request) { return TheProcess().Run(request); }

}  // namespace

CompileResult CompileHlsl(std::string_view source, std::string_view entry, std::string_view profile,
                          std::string_view fileName)
{
    CompileResult result;
    if (!detail::CheckExpansionBudget(source, {}, fileName, result.errors))
        return result;
    Outcome outcome = RunHelper(detail::CompileRequest(source, entry, profile, fileName));
    if (outcome.ran && detail::ReadCompileAnswer(outcome.answer, result))
        return result;
    result = {};
    result.verdict = false;
    detail::AppendError(result.errors, fileName, 1, 1, kProcessError,
                        outcome.ran ? "the shader compiler gave no readable answer" : outcome.failure);
    return result;
}

PreprocessResult PreprocessHlsl(std::string_view source, const std::vector<MacroDefinition>& macros,
                                std::string_view fileName)
{
    PreprocessResult result;
    if (!detail::CheckExpansionBudget(source, macros, fileName, result.errors))
        return result;
    Outcome outcome = RunHelper(detail::PreprocessRequest(source, macros, fileName));
    if (outcome.ran && detail::ReadPreprocessAnswer(outcome.answer, result))
        return result;
    result = {};
    detail::AppendError(result.errors, fileName, 1, 1, kProcessError,
                        outcome.ran ? "the shader compiler gave no readable answer" : outcome.failure);
    return result;
}

namespace detail {

void UseCompilerProgram(std::string path) { TheProcess().UseProgram(std::move(path)); }

}  // namespace detail
}  // namespace platform::shadercompiler
