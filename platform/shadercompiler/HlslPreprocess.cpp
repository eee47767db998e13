// HLSL preprocessing through glslang's preprocessor, with the source's line numbers kept so that
// a later parse of the output reports positions in the file the author wrote.

#include "platform/shadercompiler/Internal.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace platform::shadercompiler {
namespace {

constexpr int kPreprocessError = 1501;
constexpr int kIncludeRefused = 1507;

// glslang writes "ERROR: file:line: text"; the first line that says where becomes the error.
void ConvertPreprocessLog(const std::string& log, std::string_view fileName, std::string& errors)
{
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ERROR: ", 0) != 0)
            continue;
        std::string rest = line.substr(7);
        int lineNo = 1;
        const std::size_t colon = rest.find(": ");
        if (colon != std::string::npos) {
            const std::size_t numberAt = rest.rfind(':', colon - 1);
            if (numberAt != std::string::npos) {
                lineNo = std::max(1, detail::ParseLineNumber(std::string_view(rest).substr(numberAt + 1)));
                rest = rest.substr(colon + 2);
            }
        }
        detail::AppendError(errors, fileName, lineNo, 1, kPreprocessError, rest);
        return;
    }
    detail::AppendError(errors, fileName, 1, 1, kPreprocessError, "preprocessing failed");
}

// Lines and columns of the first "#include" directive; false when there is none.
bool FindInclude(std::string_view source, int& line, int& column)
{
    line = 1;
    std::size_t start = 0;
    while (start <= source.size()) {
        const std::size_t end = std::min(source.find('\n', start), source.size());
        const std::string_view text = source.substr(start, end - start);
        const std::size_t first = text.find_first_not_of(" \t");
        if (first != std::string_view::npos && text[first] == '#') {
            const std::size_t word = text.find_first_not_of(" \t", first + 1);
            if (word != std::string_view::npos && text.substr(word, 7) == "include") {
                column = static_cast<int>(first) + 1;
                return true;
            }
        }
        start = end + 1;
        ++line;
    }
    return false;
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool SameTokens(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (true) {
        while (i < a.size() && space(a[i]))
            ++i;
        while (j < b.size() && space(b[j]))
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i++] != b[j++])
            return false;
    }
}

// glslang marks jumps in its output with "#line N" directives and respaces the tokens; the output
// is rebuilt with each line at its number and, where the line's tokens are the source's own (no
// macro changed them), with the source's spacing, so that columns found later match too.
std::string RealignLines(const std::string& output, std::string_view source)
{
    const std::vector<std::string_view> sourceLines = SplitLines(source);
    std::string text;
    int current = 1;
    int next = 1;
    for (std::string_view line : SplitLines(output)) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line.substr(first, 5) == "#line") {
            // The budget refused larger numbers before the text came here; one that still does
            // stays where it is rather than pad the output with blank lines.
            const int number = detail::ParseLineNumber(line.substr(first + 5));
            next = number > 0 ? number : current;
            continue;
        }
        while (current < next) {
            text += '\n';
            ++current;
        }
        std::string_view original = static_cast<std::size_t>(current) <= sourceLines.size()
                                        ? sourceLines[static_cast<std::size_t>(current) - 1]
                                        : std::string_view();
        if (const std::size_t comment = original.find("//"); comment != std::string_view::npos)
            original = original.substr(0, comment);
        const bool blockComment = original.find("/*") != std::string_view::npos ||
                                  original.find("*/") != std::string_view::npos;
        text += !blockComment && SameTokens(line, original) ? original : line;
        text += '\n';
        ++current;
        next = current;
    }
    return text;
}

}  // namespace

namespace detail {

PreprocessResult PreprocessHlslHere(std::string_view source, const std::vector<MacroDefinition>& macros,
                                    std::string_view fileName)
{
    PreprocessResult result;
    int includeLine = 0, includeColumn = 0;
    if (FindInclude(source, includeLine, includeColumn)) {
        detail::AppendError(result.errors, fileName, includeLine, includeColumn, kIncludeRefused,
                            "#include is not supported");
        return result;
    }
    std::string preamble;
    for (const MacroDefinition& m : macros)
        preamble += "#define " + m.name + " " + m.value + "\n";
    const std::string sourceText(source);
    const std::string nameText(fileName);

    std::lock_guard<std::mutex> lock(detail::GlslangMutex());
    detail::InitGlslangOnce();
    glslang::TShader shader(EShLangFragment);
    const char* strings[] = {sourceText.c_str()};
    const int lengths[] = {static_cast<int>(sourceText.size())};
    const char* names[] = {nameText.c_str()};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientOpenGL, 100);
    const EShMessages messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible |
                                                          EShMsgOnlyPreprocessor);
    glslang::TShader::ForbidIncluder includer;
    std::string output;
    if (!shader.preprocess(GetDefaultResources(), 110, ENoProfile, false, false, messages, &output, includer)) {
        ConvertPreprocessLog(shader.getInfoLog(), fileName, result.errors);
        return result;
    }
    result.text = RealignLines(output, source);
    return result;
}

}  // namespace detail
}  // namespace platform::shadercompiler
