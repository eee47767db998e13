/*
 * Tests CLocalization, which loads an XML language table from a file, from an RCDATA resource
 * registered under a numeric id, or from the shipped table when the file name is empty, and then
 * translates keys for the selected language and text block. Lookups return the key itself when no
 * translation exists, and log each miss. One test checks that the shipped table file is complete:
 * every key has one entry per language, and placeholders are kept. Other tests cover fallback
 * order, tolerant parsing, errors that report a line and column, translating a window's texts in
 * place, and UTF-8/UTF-16 conversion.
 */
#include "Foundation/Localization.h"

#include "Foundation/Log.h"
#include "platform/system/Resources.h"
#include "support/ScopedTestDirs.h"
#include "support/LogCount.h"
#include "platform/system/Regex.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>
#include <set>

using platform::system::MakeRegex;
using platform::system::RegexSearchAll;

namespace {

// The resource id passed with an empty file name by the tests that expect the shipped table.
constexpr uint16_t kModuleId = 11;

using testing_support::LogCount;

struct TempDir : testing_support::ScratchDir {
    std::string Write(const std::string& name, const std::string& text) const
    {
        // Binary mode writes the CRLF line ends exactly as given. The temporary stream is closed
        // at the end of the statement, so the file is complete before its path is returned.
        std::ofstream(*this / name, std::ios::binary) << text;
        return *this / name;
    }
};

// A resource registered for the length of one test.
struct TestResource {
    std::string name;
    std::string bytes;
    // "#" plus the number is the resource name for a numeric id.
    TestResource(uint16_t id, std::string text) : name(std::string("#") + std::to_string(id)), bytes(std::move(text))
    {
        // The registration points into bytes, which the member keeps alive until the destructor
        // unregisters it.
        platform::system::RegisterResource("RCDATA", name, reinterpret_cast<const unsigned char*>(bytes.data()),
                                           bytes.size());
    }
    ~TestResource() { platform::system::UnregisterResource("RCDATA", name); }
};

// A byte order mark, CRLF line ends, both quote styles, unescaped markup inside attribute values,
// &quot; and &#xa; entities, and one key with two Var entries, each in a different language.
const char* const kSmallTable =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Root><Languages>\r\n"
    "  <Language Tag='xx' Codepage='1252' Name='Test'/>\r\n"
    "  <Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/>\r\n"
    "</Languages>\r\n"
    "<TextBlock Tag=\"B\">\r\n"
    "  <Var Tag=\"Click <a>here</a>\"><String Lang=\"en\" Text=\"Press <a>here</a>\"/></Var>\r\n"
    "  <Var Tag='Say &quot;hi&quot;'><String Lang='en' Text='Two&#xa;lines'/></Var>\r\n"
    "  <Var Tag=\"Only xx\"><String Lang=\"xx\" Text=\"X first\"/></Var>\r\n"
    "  <Var Tag=\"Only xx\"><String Lang=\"en\" Text=\"E second\"/></Var>\r\n"
    "</TextBlock></Root>\r\n";

TEST(Localization, ShippedTableStartsInEnglishWithTheDialogBlock)
{
    // An empty file name selects the shipped table, which starts in English on its first block.
    CLocalization l10n("", kModuleId);
    EXPECT_EQ(l10n.GetLanguageTag(), "en");
    EXPECT_EQ(l10n.GetLanguageName(), "English");
    EXPECT_EQ(l10n.GetCodepage(), 1252u);
    EXPECT_EQ(l10n.GetTextBlockTag(), "Screensaver Settings Dialog");
}

TEST(Localization, ShippedTableTranslations)
{
    struct Case {
        const char* language;
        const char* block;
        const char* key;
        const char* expected;
    };
    const char* dialog = "Screensaver Settings Dialog";
    const char* renderer = "Screensaver";
    const Case cases[] = {
        {"de", dialog, "Exit on mouse move", "Mit Mausbewegung beenden"},
        {"fr", dialog, "Exit on mouse move", "Sortir sur mouvement de souris"},
        {"ru", dialog, "Gamma control: %.2f", "Управление гаммой: %.2f"},
        {"fr", dialog, "%s %s Configuration", "Configuration de %s %s"},
        {"de", dialog, "Sounds volume: %.01i%%", "Lautstärke: %.01i%%"},
        {"ru", dialog, "Name", "Имя"},  // the first of two entries wins
        {"en", dialog, "Show a blank screen on all monitors", "Black screen on other monitors"},
        {"en", dialog, "", ""},
        {"ru", renderer, "- Help", "- Помощь"},
        {"de", renderer, "Loading... %.1i%%", "Laden... %.1i%%"},
        {"fr", renderer, "Loading... %.1i%%", "Chargement... %.1i%%"},
        {"fr", renderer, "", ""},
    };
    CLocalization l10n("", kModuleId);
    for (const Case& c : cases) {
        ASSERT_TRUE(l10n.SelectLanguage(c.language));
        ASSERT_TRUE(l10n.SelectTextBlock(c.block));
        std::string out;
        EXPECT_TRUE(l10n.TranslateInto(c.key, out)) << c.key;
        EXPECT_EQ(out, c.expected) << c.language << " " << c.key;
    }
    // The last case selected fr.
    EXPECT_EQ(l10n.GetCodepage(), 1252u);  // fr
    l10n.SelectLanguage("ru");
    EXPECT_EQ(l10n.GetCodepage(), 1251u);
    EXPECT_EQ(l10n.GetLanguageName(), "Русский");
}

TEST(Localization, SelectionIsExactAndKeepsTheCurrentOnFailure)
{
    CLocalization l10n("", kModuleId);
    ASSERT_TRUE(l10n.SelectLanguage("de"));
    // Tags match exactly and case-sensitively, so "DE" and "d" fail.
    EXPECT_FALSE(l10n.SelectLanguage("DE"));
    EXPECT_FALSE(l10n.SelectLanguage("d"));
    EXPECT_FALSE(l10n.SelectTextBlock("screensaver"));
    // Failed selections left the earlier choice in place.
    EXPECT_EQ(l10n.GetLanguageTag(), "de");
    EXPECT_EQ(l10n.Translate("Exit on mouse move"), "Mit Mausbewegung beenden");
    // The renderer's block lacks the dialog's texts.
    ASSERT_TRUE(l10n.SelectTextBlock("Screensaver"));
    EXPECT_EQ(l10n.Translate("Exit on mouse move"), "Exit on mouse move");
}

TEST(Localization, MissingKeysAreLoggedOnceAndComeBackUnchanged)
{
    CLocalization l10n("", kModuleId);
    const std::string miss = "Can't translate string \"No such text 100%\"";
    const std::size_t before = LogCount("Can't translate string");
    EXPECT_EQ(l10n.Translate("No such text 100%"), "No such text 100%");
    EXPECT_EQ(LogCount(miss), 1u);
    // Each block has an entry for the empty key, so it is found and no miss is logged.
    EXPECT_EQ(l10n.Translate(""), "");  // the empty entry: found, nothing logged
    EXPECT_EQ(LogCount("Can't translate string"), before + 1);
    // The wide lookup returns a fixed marker text for a missing key and logs nothing more.
    EXPECT_EQ(l10n.GetWideText("No such text 100%"), u"translate me!");
    EXPECT_EQ(LogCount("Can't translate string"), before + 1);
}

TEST(Localization, ShippedTableIsComplete)
{
    // Every text has one entry per language, in any order, and keeps the key's placeholders in order.
    pugi::xml_document document;
    // The build supplies the path of the table source file.
    const pugi::xml_parse_result parsed = document.load_file(VELLMOOR_LANGUAGES_XML);
    ASSERT_TRUE(parsed) << parsed.description();
    std::ifstream raw(VELLMOOR_LANGUAGES_XML, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    // The file must start with a byte order mark followed by the XML declaration.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
    // Checks only the first line end: if "\r\n" is at 40, the first '\n' must be at 41.
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);

    const pugi::xml_node root = document.child("Root");
    ASSERT_TRUE(root);
    std::vector<std::string> languages;
    for (pugi::xml_node l = root.child("Languages").child("Language"); l; l = l.next_sibling("Language"))
        languages.push_back(l.attribute("Tag").value());
    // The order of the languages in the file is fixed.
    EXPECT_EQ(languages, (std::vector<std::string>{"ru", "en", "de", "fr"}));

    // Matches printf conversions with flags, width and precision, and also "%%". For example,
    // "Sounds volume: %.01i%%" yields "%.01i" and "%%".
    const std::regex placeholder = MakeRegex("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
    auto placeholders = [&](const std::string& text) {
        std::vector<std::string> found;
        for (const std::smatch& match : RegexSearchAll(text, placeholder))
            found.push_back(match.str());
        return found;
    };
    std::vector<std::string> blocks;
    for (pugi::xml_node block = root.child("TextBlock"); block; block = block.next_sibling("TextBlock")) {
        blocks.push_back(block.attribute("Tag").value());
        bool hasEmpty = false;
        for (pugi::xml_node var = block.child("Var"); var; var = var.next_sibling("Var")) {
            const std::string key = var.attribute("Tag").value();
            hasEmpty = hasEmpty || key.empty();
            std::multiset<std::string> langs;
            for (pugi::xml_node s = var.child("String"); s; s = s.next_sibling("String")) {
                const std::string lang = s.attribute("Lang").value();
                const std::string text = s.attribute("Text").value();
                langs.insert(lang);
                ASSERT_TRUE(s.attribute("Text")) << key;
                // Placeholders are compared as ordered lists, so a translation may not reorder or
                // drop them.
                EXPECT_EQ(placeholders(text), placeholders(key)) << key << " / " << lang;
                // Only the empty key may have, and must have, empty texts.
                EXPECT_EQ(key.empty(), text.empty()) << key;
            }
            // A multiset, so a language listed twice fails as well as one missing.
            EXPECT_EQ(langs, (std::multiset<std::string>{"de", "en", "fr", "ru"})) << key;
        }
        // Every block must contain the empty key.
        EXPECT_TRUE(hasEmpty) << blocks.back();
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"Screensaver Settings Dialog", "Screensaver"}));
}

TEST(Localization, TolerantReadingOfMarkupQuotesAndEntities)
{
    TempDir dir;
    // No resource is registered for 999, so only the file can supply the table.
    CLocalization l10n(dir.Write("Languages.xml", kSmallTable), 999);
    EXPECT_EQ(l10n.GetLanguageTag(), "en");
    EXPECT_EQ(l10n.Translate("Click <a>here</a>"), "Press <a>here</a>");
    EXPECT_EQ(l10n.Translate("Say \"hi\""), "Two\nlines");
    // The first entry of a key decides for lookups; the wide form tries later entries.
    EXPECT_EQ(l10n.Translate("Only xx"), "Only xx");
    EXPECT_EQ(l10n.GetWideText("Only xx"), u"E second");
    EXPECT_EQ(l10n.GetText("Only xx"), "E second");
    ASSERT_TRUE(l10n.SelectLanguage("xx"));
    EXPECT_EQ(l10n.Translate("Only xx"), "X first");
}

TEST(Localization, FileFirstThenResourceThenEnglish)
{
    TempDir dir;
    TestResource resource(990, kSmallTable);
    const std::size_t before = LogCount("FAILED");

    // A malformed file falls back to the resource, with a log line.
    CLocalization fromResource(dir.Write("bad.xml", "<Root><Languages><Language Tag='en'"), 990);
    EXPECT_EQ(fromResource.Translate("Click <a>here</a>"), "Press <a>here</a>");
    EXPECT_EQ(LogCount("FAILED"), before + 1);

    // A missing file is not an error when the resource is there.
    CLocalization missingFile(dir / "none.xml", 990);
    // The resource supplied the table.
    EXPECT_EQ(missingFile.GetLanguageTag(), "en");
    EXPECT_EQ(LogCount("FAILED"), before + 1);
}

TEST(Localization, UnusableTablesLeaveEnglishTexts)
{
    TestResource malformed(991, "<Root><Languages><Language Tag=\"en\"></Root>");
    TestResource noLanguages(992, "<Root><TextBlock Tag=\"B\"/></Root>");
    TestResource empty(993, "");
    struct Case {
        uint16_t id;
        bool loaded;
    };
    // 994 is the only id whose Load reports success, yet its table still has no languages.
    const Case cases[] = {{991, false}, {992, false}, {993, false}, {994, true}};  // 994: no resource at all
    for (const Case& c : cases) {
        const std::size_t failures = LogCount("FAILED");
        const std::size_t misses = LogCount("Can't translate string");
        CLocalization l10n("", c.id);
        EXPECT_EQ(l10n.Load("", c.id), c.loaded) << c.id;
        // One FAILED line comes from the constructor's load and one from the explicit Load.
        EXPECT_EQ(LogCount("FAILED"), failures + 2) << c.id;  // once per load
        EXPECT_EQ(l10n.GetLanguageTag(), "");
        EXPECT_FALSE(l10n.SelectLanguage("en"));
        EXPECT_EQ(l10n.Translate("Exit on mouse move"), "Exit on mouse move");
        EXPECT_EQ(l10n.GetWideText("Exit on mouse move"), u"translate me!");
        // An empty table logs no misses for the lookups above.
        EXPECT_EQ(LogCount("Can't translate string"), misses);  // an empty table logs no misses
    }
}

TEST(Localization, MalformedTablesAreRefusedWithWhereTheParserStopped)
{
    // Each ends inside something unfinished; the first ends on the lead byte of a four-byte UTF-8
    // character, which made the earlier XML reader step over the end of the text.
    struct Case {
        std::string text;
        const char* where;
    };
    const Case cases[] = {
        {"<Root><Languages>some text before the end \xF0", "(line 1, column "},
        {"<Root>\n<Languages>\n<Language Tag=\"en\" Name=\"\xE2\x82", "(line 3, column "},
        {"<Root><![CDATA[never closed", "(line 1, column "},
        {"<Root><Languages></Root>", "(line 1, column "},
    };
    std::uint16_t id = 980;
    for (const Case& c : cases) {
        // The id grows by one per case.
        TestResource resource(id, c.text);
        const std::size_t failures = LogCount("FAILED to parse the language table");
        CLocalization l10n("", id);
        EXPECT_EQ(LogCount("FAILED to parse the language table"), failures + 1) << c.text;
        const std::string log = g_Log.GetText();
        // Takes the message from the last FAILED line, so lines logged by earlier cases cannot
        // match.
        const std::string last = log.substr(log.rfind("FAILED to parse the language table"));
        EXPECT_NE(last.find(c.where), std::string::npos) << last;
        EXPECT_EQ(l10n.Translate("Exit on mouse move"), "Exit on mouse move");
        ++id;
    }
}

// A dialog as the toolkit-neutral translation sees it.
struct FakeWindow : ITranslatableWindow {
    std::vector<std::string> texts;  // own text first, then the children's
    // Each text is passed by reference, so the visitor rewrites it in place.
    void VisitTexts(const std::function<void(std::string&)>& visit) override
    {
        for (std::string& text : texts)
            visit(text);
    }
};

TEST(Localization, TranslateWindowReplacesTheTextsItKnows)
{
    CLocalization l10n("", kModuleId);
    ASSERT_TRUE(l10n.SelectLanguage("fr"));
    FakeWindow window;
    window.texts = {"Playlist", "OK", "Cancel", "Add...", "", "FileName", "Remove"};
    const std::size_t misses = LogCount("Can't translate string");
    l10n.TranslateWindow(window);
    EXPECT_EQ(window.texts, (std::vector<std::string>{"Liste de lecture", "OK", "Annuler", "Ajouter...", "",
                                                      "FileName", "Supprimer"}));
    // "FileName" is the only text not in the table. The empty text matches the block's empty
    // entry.
    EXPECT_EQ(LogCount("Can't translate string"), misses + 1);  // "FileName"
}

TEST(Localization, Utf16Conversion)
{
    EXPECT_EQ(Utf8ToUtf16("Français Русский"), u"Français Русский");
    // A four-byte sequence becomes a surrogate pair.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    // A truncated sequence at the end becomes a single U+FFFD.
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");        // cut short
    // Each byte of the overlong pair gets its own replacement character.
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(Utf16ToUtf8(u"Русский \U0001F600"), "Русский \xF0\x9F\x98\x80");
}

}  // namespace
