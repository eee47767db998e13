// The shader compiler process: reads one request on its standard input, answers on its standard
// output and ends. It bounds itself first (CPU time, address space, no files, no core dump), so a
// hostile shader that makes glslang loop, grow or crash ends here and only here.

#include "platform/shadercompiler/CompilerProcess.h"
#include "platform/shadercompiler/CompilerRequest.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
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

bool ReadAll(std::string& request)
{
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(n));
        if (request.size() > platform::shadercompiler::detail::kMaxRequestBytes)
            return false;
    }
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

}  // namespace

int main()
{
    namespace detail = platform::shadercompiler::detail;
    Limit(RLIMIT_CPU, detail::kCompilerCpuSeconds, detail::kCompilerCpuSeconds + 1);
    const rlim_t space = MappedBytes() + detail::kCompilerMemoryBytes;
    Limit(RLIMIT_AS, space, space);
    Limit(RLIMIT_CORE, 0, 0);
    Limit(RLIMIT_FSIZE, 0, 0);
    Limit(RLIMIT_NPROC, 0, 0);
    std::string request;
    if (!ReadAll(request))
        ::_exit(2);
    std::string answer;
    try {
        answer = detail::ServeRequest(request);
    } catch (const std::exception&) {
        ::_exit(3);  // out of memory: the program reports the failure
    }
    // _exit: nothing of ours is left to flush, and the leak check of a sanitizer build has no
    // business in a process that ends after one request.
    ::_exit(!answer.empty() && WriteAll(answer) ? 0 : 4);
}
