/*
 * Formats a diagnostic and passes it to the sink held in an atomic pointer, so any thread may set
 * it or report; with no sink set, the line goes to standard error.
 */
#include "platform/system/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform::system {
namespace {

std::atomic<DiagnosticSink> g_Sink{nullptr};

}  // namespace

void SetDiagnosticSink(DiagnosticSink sink) { g_Sink.store(sink); }

void ReportDiagnostic(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The sizing call consumes its list, so `args` stays unused for the second pass that writes
    // the text.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);

    if (DiagnosticSink sink = g_Sink.load())
        sink(line);
    else
        std::fputs(line.c_str(), stderr);
}

}  // namespace platform::system
