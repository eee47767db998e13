/*
 * FormatConversions reduces a printf format to one letter per conversion and rejects any
 * conversion it does not allow. CheckedFormat compares the translation's letters with the English
 * format's, and on a mismatch it logs and falls back to English.
 */
#include "Foundation/CheckedFormat.h"

#include "Foundation/Log.h"

#include <cctype>
#include <cstring>

std::string FormatConversions(const std::string& format, bool& ok)
{
    ok = true;
    std::string letters;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            ++i;
        while (i < format.size() && (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '.'))
            ++i;
        if (i >= format.size() || !std::strchr("diufs", format[i])) {
            ok = false;
            return {};
        }
        // 'd' is stored as 'i', so a translation may use "%i" where the English has "%d";
        // "%-5.2f%%" gives "f".
        letters += format[i] == 'd' ? 'i' : format[i];
    }
    return letters;
}

std::string CheckedFormat(const std::string& translated, const std::string& english)
{
    bool translatedOk = false, englishOk = false;
    const std::string want = FormatConversions(english, englishOk);
    if (FormatConversions(translated, translatedOk) == want && translatedOk && englishOk)
        return translated;
    LogPrintf(g_Log, "The translation \"%s\" does not fit the format \"%s\"; the English text is used\n",
              translated.c_str(), english.c_str());
    // When the English format is itself rejected, the result is empty.
    return englishOk ? english : std::string();
}
