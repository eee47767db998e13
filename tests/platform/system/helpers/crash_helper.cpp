// A program that installs the crash handler and crashes as told, for the crash tests.
//   crash_helper <way>           way: null-write, abort, stack-overflow, thread-stack-overflow
//                                (on a thread of its own), fpe, fatal-check,
//                                symlink-then-null-write (plants a link where its report would go)
//   crash_helper /SHOWEXCEPTION [report]
//                                the relaunch: appends "report <path>" to $CRASH_HELPER_MARKER and
//                                exits 1, or crashes again when $CRASH_HELPER_CRASH_AGAIN is set.
// $CRASH_HELPER_LOG names the log whose tail goes into the report; $CRASH_HELPER_VICTIM is the
// target of the planted link.

#include "platform/system/CrashHandler.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Not null itself (the sanitizers would stop a null store before it faults), but in the page that
// is never mapped.
void NearNullWrite()
{
    volatile int* volatile target = reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(16));
    *target = 1;
}

volatile int g_DepthLimit = 1 << 30;  // never reached: the stack ends first

int Recurse(int depth)
{
    if (depth > g_DepthLimit)
        return 0;
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    block[sizeof block - 1] = static_cast<char>(depth);
    return Recurse(depth + 1) + block[0] + block[sizeof block - 1];
}

void DivideByZero()
{
#if defined(__x86_64__)
    // An integer division by zero in the processor itself; C++ division would be caught by the
    // undefined-behaviour checker before it traps.
    int zero = 0, quotient = 0;
    asm volatile("cltd\n\tidivl %1" : "=a"(quotient) : "r"(zero), "a"(1) : "edx");
    std::printf("%d\n", quotient);
#else
    std::raise(SIGFPE);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    platform::system::CrashHandlerSettings settings;
    settings.logPath = Env("CRASH_HELPER_LOG");
    if (!platform::system::InstallCrashHandler(settings))
        return 3;
    const std::string way = argc > 1 ? argv[1] : "";
    if (way == "/SHOWEXCEPTION") {
        if (std::FILE* marker = std::fopen(Env("CRASH_HELPER_MARKER").c_str(), "a")) {
            std::fprintf(marker, "report %s\n", argc > 2 ? argv[2] : "");
            std::fclose(marker);
        }
        if (!Env("CRASH_HELPER_CRASH_AGAIN").empty())
            NearNullWrite();
        return 1;
    }
    if (way == "null-write")
        NearNullWrite();
    else if (way == "abort")
        std::abort();
    else if (way == "stack-overflow")
        return Recurse(0);
    else if (way == "thread-stack-overflow") {
        int result = 0;
        std::thread([&result] {
            platform::system::PrepareThreadForCrashes();
            result = Recurse(0);
        }).join();
        return result;
    }
    else if (way == "fpe")
        DivideByZero();
    else if (way == "fatal-check")
        platform::system::FatalCheckFailed(__FILE__, 77);
    else if (way == "symlink-then-null-write") {
        const std::string link = platform::system::CrashReportDir() + "/crash-" + std::to_string(getpid()) + ".txt";
        if (symlink(Env("CRASH_HELPER_VICTIM").c_str(), link.c_str()) != 0)
            return 4;
        NearNullWrite();
    }
    return 2;
}
