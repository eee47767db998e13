#pragma once
// A bound on what the preprocessor may make of a text, checked before glslang sees it: glslang
// expands macros without any limit, so a few lines of doubling macros would run for hours and take
// all memory. The check expands every macro the way a C preprocessor does (arguments expanded
// first, results rescanned, # and ##), counting tokens instead of keeping them, and stops at a fixed
// budget. It takes every branch of every conditional, so it bounds the text whichever branches the
// defines select.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shadercompiler::detail {

// Tokens the expansion of a whole text may give (one or two megabytes of text; the largest effect
// gives a few thousand).
constexpr std::size_t kExpansionTokenBudget = std::size_t{1} << 18;
// Steps of the check itself (tokens moved, names looked up): at most a few tenths of a second.
constexpr std::size_t kExpansionWorkBudget = std::size_t{1} << 21;
// No shader needs more; each level costs stack in the preprocessors.
constexpr int kMaxConditionalDepth = 64;
constexpr int kMaxNesting = 256;
// Lines beyond this are refused: they would only be data or an attack, and glslang quotes tokens
// into messages that our regular expressions then read.
constexpr std::size_t kMaxLineLength = 64 * 1024;
// Tokens of the text itself and macros it may define (every #define counts, the caller's too):
// the check keeps each token, and glslang keeps each macro, so these bound both processes' memory.
// The largest effect has a few thousand tokens and a dozen macros.
constexpr std::size_t kMaxSourceTokens = kExpansionTokenBudget;
constexpr std::size_t kMaxMacroDefinitions = std::size_t{1} << 14;

// True when the text stays within the budgets; otherwise false with one error line in `errors`
// that names the first macro over the budget (or the directive or line that is too deep or long,
// the #line number that is too large, or the text that is too large or holds too many tokens or
// macros). Every step of the check itself counts against the work budget.
bool CheckExpansionBudget(std::string_view source, const std::vector<MacroDefinition>& macros,
                          std::string_view fileName, std::string& errors);

}  // namespace platform::shadercompiler::detail
