// The shader compiler process: reads requests on its standard input and answers each on its
// standard output until the input ends. It bounds itself (CPU time per request, address space, no
// files, no core dump, no children), so a hostile shader that makes glslang loop, grow or crash
// ends here and only here.

#include "platform/shadercompiler/CompilerProcess.h"
#include "platform/shadercompiler/CompilerRequest.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

void Limit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    ::setrlimit(resource, &limit);
}

// What the process maps already (the sanitizers reserve terabytes of shadow), so that the limit
// adds a fixed amount to it.
rlim_t MappedBytes()
{
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Exactly `size` bytes of the standard input; false at its end or on an error.
bool ReadExactly(std::size_t size, std::string& bytes)
{
    char buffer[65536];
    bytes.clear();
    while (bytes.size() < size) {
        const ssize_t n = ::read(0, buffer, std::min(sizeof buffer, size - bytes.size()));
        if (n <= 0)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadRequest(std::string& request)
{
    std::string head;
    if (!ReadExactly(4, head))
        return false;
    std::uint32_t size = 0;
    std::memcpy(&size, head.data(), 4);
    return size <= platform::shadercompiler::detail::kMaxRequestBytes && ReadExactly(size, request);
}

bool WriteAll(const std::string& answer)
{
    std::size_t done = 0;
    while (done < answer.size()) {
        const ssize_t n = ::write(1, answer.data() + done, answer.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Each request may use the same CPU time, whatever the ones before it took.
void LimitCpuOfNextRequest()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    rlimit limit{};
    ::getrlimit(RLIMIT_CPU, &limit);
    const rlim_t soft = used + platform::shadercompiler::detail::kCompilerCpuSeconds;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? soft : std::min(soft, limit.rlim_max);
    ::setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace

int main()
{
    namespace detail = platform::shadercompiler::detail;
    const rlim_t space = MappedBytes() + detail::kCompilerMemoryBytes;
    Limit(RLIMIT_AS, space, space);
    Limit(RLIMIT_CORE, 0, 0);
    Limit(RLIMIT_FSIZE, 0, 0);
    Limit(RLIMIT_NPROC, 0, 0);
    // _exit throughout: nothing of ours is left to flush, and the leak check of a sanitizer build
    // has no business in this process.
    for (std::string request; ReadRequest(request);) {
        LimitCpuOfNextRequest();
        std::string answer;
        try {
            answer = detail::ServeRequest(request);
        } catch (const std::exception&) {
            ::_exit(3);  // out of memory: the program reports the failure
        }
        if (answer.empty() || !WriteAll(detail::Frame(answer)))
            ::_exit(4);
    }
    ::_exit(0);
}
