// Translated printf formats: a translation is used only when it asks for the English original's
// conversions, so a broken data file can never read arguments that are not there.
#include "Foundation/CheckedFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckedFormat, ATranslationIsUsedOnlyWithTheOriginalsConversions)
{
    const std::string english = "Loading... %.1i%%";
    const struct {
        const char* translated;
        const char* used;
    } cases[] = {
        {"Laden... %.1i%%", "Laden... %.1i%%"},
        {"%3.1i%% geladen", "%3.1i%% geladen"},  // width and place may differ
        {"Laden... %s%%", "Loading... %.1i%%"},   // another type
        {"Laden... %.1i%% %i", "Loading... %.1i%%"},  // one more argument read
        {"Laden...", "Loading... %.1i%%"},  // one fewer
        {"Laden... %n", "Loading... %.1i%%"},
        {"Laden... %*i", "Loading... %.1i%%"},
        {"Laden... %li", "Loading... %.1i%%"},
        {"Laden... %", "Loading... %.1i%%"},  // a cut-off conversion
        {"", "Loading... %.1i%%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckedFormat(c.translated, english), c.used) << c.translated;
}

TEST(CheckedFormat, ConversionsAreListedInOrderOrRefused)
{
    const struct {
        const char* format;
        const char* conversions;
        bool ok;
    } cases[] = {
        {"%s %s", "ss", true},
        {"%.2f and %d", "fi", true},  // d reads as i
        {"100%%", "", true},
        {"%-05u", "u", true},
        {"%ld", "", false},
        {"%*d", "", false},
        {"%n", "", false},
        {"50%", "", false},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(FormatConversions(c.format, ok), c.conversions) << c.format;
        EXPECT_EQ(ok, c.ok) << c.format;
    }
}

}  // namespace
