#pragma once
// Problems found by platform code (a corrupt registry store, a failed spawn) are reported through
// one sink, so they reach the program's log although this layer sits below it. Until a sink is set
// they go to standard error.

#include <string_view>

namespace platform::system {

// The sink receives one complete line, ending with "\n". Null restores standard error.
using DiagnosticSink = void (*)(std::string_view line);

void SetDiagnosticSink(DiagnosticSink sink);

// printf-style; the text should end with "\n".
void ReportDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::system
