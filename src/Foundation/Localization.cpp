/*
 * Loads the language table into a pugixml document, first from the given file and, when that is
 * missing or fails to parse, from the program's RCDATA resource "#<id>". It then records the
 * Language and TextBlock elements as node lists. Those nodes point into the documents kept in
 * m_Documents, so a document is stored only after it has loaded and been listed. SelectLanguage
 * and SelectTextBlock move indexes into the lists, and every lookup reads the current language's
 * Tag and walks the current block's Var and String children. The UTF-8/UTF-16 converters at the
 * end serve GetWideText and GetText.
 */
#include "Foundation/Localization.h"

#include "Foundation/Log.h"
#include "Foundation/XmlText.h"
#include "platform/system/Resources.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Window texts are cut to this many bytes before they are looked up as keys.
constexpr std::size_t kWindowTextLimit = 1022;

// An attribute's value, or null when the element has none (as the lookups below need to tell an
// empty value from a missing one).
const char* Attribute(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    return attribute ? attribute.value() : nullptr;
}

// True only when the attribute exists and equals value exactly, case included; a missing attribute
// never matches, not even an empty value.
bool AttributeIs(const pugi::xml_node& element, const char* name, const std::string& value)
{
    const char* attribute = Attribute(element, name);
    return attribute && value == attribute;
}

}  // namespace

CLocalization::CLocalization(const std::string& path, uint16_t resourceId)
{
    Load(path, resourceId);
    // English is tried first; when the table lists no "en", SelectLanguage leaves the index that
    // Load set to 0, the first listed language.
    SelectLanguage("en");
}

CLocalization::~CLocalization() = default;

bool CLocalization::Load(const std::string& path, uint16_t resourceId)
{
    auto document = std::make_unique<pugi::xml_document>();
    // Both lists are emptied before anything is read, so every failed load below leaves no
    // languages and no blocks, and the lookups fall back to the key or kMissingText.
    m_Languages.clear();
    m_TextBlocks.clear();
    m_CurrentLanguage = 0;
    m_CurrentTextBlock = 0;

    std::error_code error;
    bool parsed = false;
    std::string reason;
    if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
        std::ifstream file(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.is_open())
            reason = "the file cannot be opened";
        else
            parsed = ParseXml(*document, text, &reason);
        if (!parsed)
            LogPrintf(g_Log, "FAILED to read the language table \"%s\": %s; trying the built-in one\n",
                      path.c_str(), reason.c_str());
    }
    if (!parsed) {
        std::string name = "#";  // appended, not "#" + text: GCC 12 warns falsely on that form at -O2
        name += std::to_string(resourceId);
        const platform::system::ResourceBlock* block = platform::system::FindResource("RCDATA", name);
        if (!block) {
            LogPrintf(g_Log, "FAILED to find the language table (resource %u); texts stay in English\n",
                      static_cast<unsigned>(resourceId));
            return true;
        }
        if (block->size == 0) {
            LogPrintf(g_Log, "FAILED to read the language table (resource %u is empty); texts stay in English\n",
                      static_cast<unsigned>(resourceId));
            return false;
        }
        document = std::make_unique<pugi::xml_document>();
        const std::string_view text(reinterpret_cast<const char*>(block->data), block->size);
        if (!ParseXml(*document, text, &reason)) {
            LogPrintf(g_Log, "FAILED to parse the language table (resource %u): %s; texts stay in English\n",
                      static_cast<unsigned>(resourceId), reason.c_str());
            return false;
        }
    }

    const pugi::xml_node root = document->child("Root");
    pugi::xml_node language = root.child("Languages").child("Language");
    if (!language) {
        LogPrintf(g_Log, "FAILED to use the language table: it lists no languages; texts stay in English\n");
        return false;
    }
    for (; language; language = language.next_sibling("Language"))
        m_Languages.push_back(language);
    for (pugi::xml_node block = root.child("TextBlock"); block; block = block.next_sibling("TextBlock"))
        m_TextBlocks.push_back(block);
    // Stored only now: the listed nodes stay valid as long as their document lives in m_Documents,
    // while on every earlier return the local document is destroyed with nothing pointing into it.
    m_Documents.push_back(std::move(document));
    return true;
}

bool CLocalization::SelectLanguage(const std::string& tag)
{
    // The first language whose Tag matches wins; on no match the current language stays as it was.
    for (std::size_t i = 0; i < m_Languages.size(); ++i) {
        if (AttributeIs(m_Languages[i], "Tag", tag)) {
            m_CurrentLanguage = i;
            return true;
        }
    }
    return false;
}

bool CLocalization::SelectTextBlock(const std::string& tag)
{
    for (std::size_t i = 0; i < m_TextBlocks.size(); ++i) {
        if (AttributeIs(m_TextBlocks[i], "Tag", tag)) {
            m_CurrentTextBlock = i;
            return true;
        }
    }
    return false;
}

const char* CLocalization::CurrentLanguageAttribute(const char* name) const
{
    if (m_CurrentLanguage >= m_Languages.size())
        return nullptr;
    return Attribute(m_Languages[m_CurrentLanguage], name);
}

std::string CLocalization::GetLanguageTag() const
{
    const char* tag = CurrentLanguageAttribute("Tag");
    return tag ? tag : "";
}

std::string CLocalization::GetLanguageName() const
{
    const char* name = CurrentLanguageAttribute("Name");
    return name ? name : "";
}

uint32_t CLocalization::GetCodepage() const
{
    const char* codepage = CurrentLanguageAttribute("Codepage");
    // Read as a decimal number; a missing attribute gives 0, and so does text that does not start
    // with digits.
    return codepage ? static_cast<uint32_t>(std::strtoul(codepage, nullptr, 10)) : 0;
}

std::string CLocalization::GetTextBlockTag() const
{
    if (m_CurrentTextBlock >= m_TextBlocks.size())
        return {};
    const char* tag = Attribute(m_TextBlocks[m_CurrentTextBlock], "Tag");
    return tag ? tag : "";
}

bool CLocalization::TranslateInto(const std::string& key, std::string& out)
{
    out = key;
    // m_CurrentTextBlock is 0 after every load and SelectTextBlock only stores indexes it found,
    // so a non-empty list keeps the index below in range.
    if (m_Languages.empty() || m_TextBlocks.empty())
        return false;
    const std::string language = GetLanguageTag();
    // Only the first Var with a matching Tag is used: with two Vars for "Open" where the first
    // lacks a String for "de", the result is false even if the second has one.
    for (pugi::xml_node var = m_TextBlocks[m_CurrentTextBlock].child("Var"); var; var = var.next_sibling("Var")) {
        if (!AttributeIs(var, "Tag", key))
            continue;
        // The first entry of a key decides; one without this language is no translation.
        for (pugi::xml_node string = var.child("String"); string; string = string.next_sibling("String")) {
            if (!AttributeIs(string, "Lang", language))
                continue;
            const char* text = Attribute(string, "Text");
            if (!text)
                return false;
            out = text;
            return true;
        }
        return false;
    }
    // Reached only when the block has no Var for the key; a Var found without this language
    // returns above without logging.
    LogPrintf(g_Log, "Can't translate string \"%s\"\n", key.c_str());
    return false;
}

std::string CLocalization::Translate(const std::string& key)
{
    std::string out;
    TranslateInto(key, out);
    return out;
}

void CLocalization::TranslateWindow(ITranslatableWindow& window)
{
    window.VisitTexts([this](std::string& text) {
        std::string translated;
        // The text is replaced only on success, so a text longer than the limit whose cut form has
        // no translation keeps its full length.
        if (TranslateInto(text.substr(0, kWindowTextLimit), translated))
            text = translated;
    });
}

std::u16string CLocalization::GetWideText(const std::string& key)
{
    if (!m_Languages.empty() && !m_TextBlocks.empty()) {
        const std::string language = GetLanguageTag();
        // Unlike TranslateInto, every Var with the key and every String with a Text are tried
        // until one carries the current language.
        for (pugi::xml_node var = m_TextBlocks[m_CurrentTextBlock].child("Var"); var; var = var.next_sibling("Var")) {
            if (!AttributeIs(var, "Tag", key))
                continue;
            for (pugi::xml_node string = var.child("String"); string; string = string.next_sibling("String")) {
                const char* text = Attribute(string, "Text");
                if (text && AttributeIs(string, "Lang", language))
                    return Utf8ToUtf16(text);
            }
        }
    }
    return Utf8ToUtf16(kMissingText);
}

std::string CLocalization::GetText(const std::string& key)
{
    return Utf16ToUtf8(GetWideText(key));
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        char32_t c = *p;
        // The lead byte sets the count of continuation bytes: 0xC3 gives 1, 0xE2 gives 2, 0xF0
        // gives 3; a stray continuation byte (0x80 to 0xBF) or 0xF8 and above gives -1.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // Too few bytes left for the sequence: with extra 2 and only two bytes from p to end,
        // reading p[2] would run past the end.
        if (extra < 0 || end - p <= extra) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        c &= extra == 0 ? 0x7F : (0x3F >> extra);
        bool ok = true;
        // Bits are shifted in even after a bad continuation byte; ok rejects the result below.
        for (int i = 1; i <= extra; ++i) {
            ok = ok && (p[i] & 0xC0) == 0x80;
            c = (c << 6) | (p[i] & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and
        // encoded surrogates; only the lead byte is skipped, so each following byte is examined
        // again as a possible lead.
        if (!ok || c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        p += extra + 1;
        // Split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D (0xD800 +
        // 0x3D) and 0xDE00 (0xDC00 + 0x200).
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600; a surrogate without its partner becomes
        // U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // One to four bytes by range; the reserve above is enough only when every unit is ASCII.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
