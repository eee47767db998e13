#pragma once
// The language table "Languages.xml": every user-visible text is written in English in the code
// and in the dialogs and is looked up here by its English wording, in the current language and
// text block. The table is read from a file when one is given and exists, else from the program's
// own RCDATA resource with a numeric id.
//
// Texts are UTF-8 throughout: on this system UTF-8 is the narrow encoding of the dialogs and the
// renderer, so keys are compared as they are and translations are returned as the table holds them.
// The code page of each language is kept as data (GetCodepage) for code that needs a single-byte form.
//
// Each program keeps one instance. Build it on first use rather than in a static initialiser: the
// embedded resources register themselves in static initialisers of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

// A window as the translation sees it, whatever the toolkit: its own text and the texts of its
// children, each of which the visitor may replace.
class ITranslatableWindow {
public:
    // Calls visit with the window's own text, then with each child's text, in order. When the visitor
    // changes the text, the window shows the changed text.
    virtual void VisitTexts(const std::function<void(std::string& text)>& visit) = 0;

protected:
    ~ITranslatableWindow() = default;
};

class CLocalization {
public:
    static constexpr const char* kMissingText = "translate me!";

    CLocalization(const std::string& path, uint16_t resourceId);
    ~CLocalization();

    CLocalization(const CLocalization&) = delete;
    CLocalization& operator=(const CLocalization&) = delete;

    bool Load(const std::string& path, uint16_t resourceId);

    bool SelectLanguage(const std::string& tag);
    bool SelectTextBlock(const std::string& tag);

    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;
    uint32_t GetCodepage() const;
    std::string GetTextBlockTag() const;

    // out = the translation and true; otherwise out = the key and false (a key the current block
    // lacks is logged).
    bool TranslateInto(const std::string& key, std::string& out);
    std::string Translate(const std::string& key);
    // Translates the window's own text and its children's texts; texts the block lacks stay as they are.
    void TranslateWindow(ITranslatableWindow& window);

    // The translation as UTF-16, or kMissingText; later entries of the same key are tried when an
    // earlier one lacks the current language. Nothing is logged.
    std::u16string GetWideText(const std::string& key);
    // GetWideText back in the narrow encoding.
    std::string GetText(const std::string& key);

private:
    const char* CurrentLanguageAttribute(const char* name) const;

    std::vector<std::unique_ptr<pugi::xml_document>> m_Documents;  // the element lists point into these
    std::vector<pugi::xml_node> m_Languages;
    std::vector<pugi::xml_node> m_TextBlocks;
    std::size_t m_CurrentLanguage = 0;   // m_Languages.size() when there is none
    std::size_t m_CurrentTextBlock = 0;  // m_TextBlocks.size() when there is none
};

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
