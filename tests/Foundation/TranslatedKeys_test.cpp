// Every text the programs translate is a key of the shipped language table, in the text block the
// program selects: the module's sources ask the dialog block, the renderer's the "Screensaver"
// block. The sources are read for every call of a translating function. A literal argument is a
// key; an identifier defined with a literal in the same file stands for it; any other argument
// must be one of the forwarding places listed below, each of which says where its texts are
// written. A new call that is none of these fails the test instead of going unchecked.

#include "platform/system/Regex.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using platform::system::MakeRegex;
using platform::system::RegexMatch;
using platform::system::RegexSearch;
using platform::system::RegexSearchAll;

const fs::path kSourceRoot = VELLMOOR_SOURCE_DIR;
constexpr const char* kDialogBlock = "Screensaver Settings Dialog";
constexpr const char* kRendererBlock = "Screensaver";

// A source file with its comments removed and each run of adjacent string literals replaced by
// "@S<n>@", n indexing the decoded text.
struct ScannedSource {
    std::string code;
    std::vector<std::string> literals;
};

ScannedSource Scan(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    ScannedSource out;
    bool joining = false;  // the last token was a literal: a following one continues it
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            i = text.find('\n', i);
            i = i == std::string::npos ? text.size() : i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (c == '\'' ) {  // a character literal, kept as it is
            const size_t start = i++;
            while (i < text.size() && text[i] != '\'')
                i += text[i] == '\\' ? 2 : 1;
            out.code += text.substr(start, ++i - start);
            joining = false;
        } else if (c == '"') {
            std::string decoded;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] != '\\') {
                    decoded += text[i];
                    continue;
                }
                const char e = text[++i];
                decoded += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            }
            ++i;
            if (joining) {
                out.literals.back() += decoded;
            } else {
                out.literals.push_back(decoded);
                out.code += "@S" + std::to_string(out.literals.size() - 1) + "@";
                joining = true;
            }
        } else {
            if (!std::isspace(static_cast<unsigned char>(c)))
                joining = false;
            out.code += c;
            ++i;
        }
    }
    return out;
}

// The arguments of the call whose "(" stands at open, split at top-level commas and trimmed.
std::vector<std::string> Arguments(const std::string& code, size_t open)
{
    std::vector<std::string> arguments(1);
    int depth = 0;
    for (size_t i = open + 1; i < code.size(); ++i) {
        const char c = code[i];
        if (depth == 0 && c == ')')
            break;
        if (depth == 0 && c == ',') {
            arguments.emplace_back();
            continue;
        }
        depth += (c == '(' || c == '[' || c == '{') - (c == ')' || c == ']' || c == '}');
        arguments.back() += c;
    }
    for (std::string& a : arguments) {
        a.erase(0, a.find_first_not_of(" \t\r\n"));
        a.erase(a.find_last_not_of(" \t\r\n") + 1);
    }
    return arguments;
}

// The literal an argument stands for: itself, or an identifier of this file defined with one.
std::optional<std::string> LiteralOf(const ScannedSource& source, const std::string& argument)
{
    std::smatch match;
    static const std::regex literal = MakeRegex("@S([0-9]+)@");
    if (RegexMatch(argument, match, literal))
        return source.literals[std::stoul(match[1].str())];
    static const std::regex identifier = MakeRegex("[A-Za-z_][A-Za-z_0-9]*");
    if (!RegexMatch(argument, identifier))
        return std::nullopt;
    const std::regex definition = MakeRegex("\\b" + argument + "\\s*(\\[\\])?\\s*=\\s*@S([0-9]+)@");
    if (RegexSearch(source.code, match, definition))
        return source.literals[std::stoul(match[2].str())];
    return std::nullopt;
}

std::vector<std::string> SourceFiles(const std::string& directory)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / directory)) {
        const std::string relative = fs::relative(entry.path(), kSourceRoot).generic_string();
        const std::string extension = entry.path().extension().string();
        // The engine variants are linked by nothing the programs run.
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h") && relative.rfind("saver/variants/", 0))
            files.push_back(relative);
    }
    return files;
}

// Where the texts of a forwarding place are written.
struct Forwarder {
    enum Kind {
        kWrapper,        // passes its own parameter on; its callers are calls of a translating name
        kCallArguments,  // the argument `index` of every call of `function` in `sourceFile` (none: anywhere)
        kBraceLiterals,  // every literal of the braces after `function` (a table, a struct) in `sourceFile`
        kDialogWindows,  // the dialogs' window texts: SettingsDlg_test opens both dialogs in every language
    };
    const char* file;
    const char* argument;
    Kind kind;
    const char* sourceFile = nullptr;
    const char* function = nullptr;
    int index = 0;
};

const Forwarder kForwarders[] = {
    {"src/Foundation/Localization.cpp", "key", Forwarder::kWrapper},
    {"src/Foundation/Localization.cpp", "text.substr(0, kWindowTextLimit)", Forwarder::kDialogWindows},
    {"src/D3DApplication/ScreensaverAppSettings.cpp", "text", Forwarder::kWrapper},
    {"src/D3DApplication/ScreensaverAppWallpaper.cpp", "text", Forwarder::kCallArguments, nullptr, "ShowTrayBalloon",
     0},
    {"src/D3DApplication/ScreensaverApp.cpp", "help", Forwarder::kCallArguments, "src/D3DApplication/ScreensaverApp.cpp",
     "add", 2},
    {"src/D3DApplication/ScreensaverAppCrash.cpp", "*text", Forwarder::kBraceLiterals,
     "platform/desktop/dialogs/CrashReportDialog.h", "struct CrashReportTexts"},
    {"saver/DialogText.h", "english", Forwarder::kWrapper},
    {"saver/PlaylistDlg.cpp", "text", Forwarder::kWrapper},
    {"saver/PlaylistDlg.cpp", "t", Forwarder::kWrapper},
    {"saver/PlaylistDlg.cpp", "window", Forwarder::kDialogWindows},
    {"saver/SettingsDlg.cpp", "text", Forwarder::kWrapper},
    {"saver/SettingsDlg.cpp", "text.c_str()", Forwarder::kWrapper},
    {"saver/SettingsDlg.cpp", "window", Forwarder::kDialogWindows},
    {"saver/SelectionLists.cpp", "text", Forwarder::kWrapper},
    {"saver/SelectionLists.cpp", "item.text", Forwarder::kBraceLiterals, "saver/SelectionLists.cpp",
     "static const ListItem kItems[] ="},
    {"saver/Renderer.cpp", "key", Forwarder::kCallArguments, "saver/Renderer.cpp", "ReportTranslated", 2},
};

std::map<std::string, std::set<std::string>> ShippedKeys()
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(VELLMOOR_LANGUAGES_XML));
    std::map<std::string, std::set<std::string>> keys;
    for (pugi::xml_node block = document.child("Root").child("TextBlock"); block; block = block.next_sibling("TextBlock"))
        for (pugi::xml_node var = block.child("Var"); var; var = var.next_sibling("Var"))
            keys[block.attribute("Tag").value()].insert(var.attribute("Tag").value());
    return keys;
}

std::vector<std::string> ProgramFiles()
{
    std::vector<std::string> files;
    for (const char* directory : {"src", "scenery", "saver"})
        for (std::string& file : SourceFiles(directory))
            files.push_back(std::move(file));
    return files;
}

bool IsDeclaration(const std::string& argument)
{
    static const std::regex declaration = MakeRegex("^(const\\s+)?[A-Za-z_:<>]+\\s*[*&]+\\s*[A-Za-z_]+$");
    return RegexSearch(argument, declaration);
}

// The keys a forwarding place receives; a failure for what it cannot resolve.
std::vector<std::string> ForwardedKeys(const Forwarder& forwarder)
{
    std::vector<std::string> keys;
    const std::regex literal = MakeRegex("@S([0-9]+)@");
    if (forwarder.kind == Forwarder::kBraceLiterals) {
        const ScannedSource source = Scan(kSourceRoot / forwarder.sourceFile);
        const size_t at = source.code.find(forwarder.function);
        EXPECT_NE(at, std::string::npos) << forwarder.function;
        if (at == std::string::npos)
            return keys;
        const size_t open = source.code.find('{', at);
        const size_t close = source.code.find("};", open);
        const std::string braces = source.code.substr(open, close - open);
        for (const std::smatch& m : RegexSearchAll(braces, literal))
            keys.push_back(source.literals[std::stoul(m[1].str())]);
    } else if (forwarder.kind == Forwarder::kCallArguments) {
        const std::regex call = MakeRegex("\\b" + std::string(forwarder.function) + "\\s*\\(");
        for (const std::string& file :
             forwarder.sourceFile ? std::vector<std::string>{forwarder.sourceFile} : ProgramFiles()) {
            const ScannedSource source = Scan(kSourceRoot / file);
            for (const std::smatch& m : RegexSearchAll(source.code, call)) {
                const std::vector<std::string> arguments = Arguments(source.code, size_t(m.position(0) + m.length(0) - 1));
                if (arguments.size() <= size_t(forwarder.index) || IsDeclaration(arguments[size_t(forwarder.index)]))
                    continue;
                const std::string& argument = arguments[size_t(forwarder.index)];
                if (const auto key = LiteralOf(source, argument))
                    keys.push_back(*key);
                else
                    ADD_FAILURE() << file << ": " << forwarder.function << " is given " << argument
                                  << ", which is no text this test can see";
            }
        }
    } else {
        return keys;
    }
    EXPECT_FALSE(keys.empty()) << "no texts found for " << forwarder.function;
    return keys;
}

TEST(TranslatedKeys, EveryTranslatedTextIsAKeyOfTheShippedTable)
{
    const std::map<std::string, std::set<std::string>> shipped = ShippedKeys();
    const std::regex translating =
        MakeRegex("\\b(Translate|translate|TranslateInto|TranslateFormat|TranslateWindow|GetText|GetWideText)\\s*\\(");
    std::set<const Forwarder*> used;
    size_t literalKeys = 0;
    auto check = [&](const std::string& file, const std::string& key, const std::string& block) {
        EXPECT_TRUE(shipped.at(block).count(key)) << file << ": \"" << key << "\" is not in the block \"" << block << "\"";
    };
    for (const std::string& file : ProgramFiles()) {
        {
            const std::string block = file.rfind("saver/", 0) == 0 ? kDialogBlock : kRendererBlock;
            const ScannedSource source = Scan(kSourceRoot / file);
            // Most files name no translating function; the pattern search is left to those that do.
            if (source.code.find("ranslate") == std::string::npos && source.code.find("GetText") == std::string::npos &&
                source.code.find("GetWideText") == std::string::npos)
                continue;
            for (const std::smatch& m : RegexSearchAll(source.code, translating)) {
                const std::string name = m[1].str();
                const size_t open = size_t(m.position(0) + m.length(0) - 1);
                const std::vector<std::string> arguments = Arguments(source.code, open);
                // TranslateFormat(localization, text, ...) and Translate(translate, text) name the text second.
                const bool second = name == "TranslateFormat" || (name == "Translate" && arguments[0] == "translate");
                const std::string argument = arguments.size() > size_t(second) ? arguments[size_t(second)] : "";
                if (argument.empty() || IsDeclaration(argument))
                    continue;  // a declaration, or a call without a text (the log's GetText)
                if (const auto key = LiteralOf(source, argument)) {
                    check(file, *key, block);
                    ++literalKeys;
                    continue;
                }
                const Forwarder* forwarder = nullptr;
                for (const Forwarder& f : kForwarders)
                    if (file == f.file && argument == f.argument)
                        forwarder = &f;
                if (!forwarder) {
                    ADD_FAILURE() << file << ": " << name << "(" << argument
                                  << ") translates a text this test cannot see; write the text as a literal where it "
                                     "is translated, or list the place among the forwarders";
                    continue;
                }
                if (used.insert(forwarder).second)
                    for (const std::string& key : ForwardedKeys(*forwarder))
                        check(std::string(forwarder->file) + " through " + forwarder->function, key, block);
            }
        }
    }
    EXPECT_GT(literalKeys, 20u) << "the scan finds the calls";
    for (const Forwarder& f : kForwarders)
        EXPECT_TRUE(used.count(&f)) << "a listed place that no longer translates: " << f.file << " " << f.argument;
}

}  // namespace
