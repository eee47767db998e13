#pragma once
// The settings of the whole system as the module edits them: one settings tree with the defaults,
// laid over by what is stored under the product key, written back as a whole. The renderer reads
// the same key through the same tree encoding. Also holds the display tables the dialog lists.

#include "Foundation/GoogleAnalytics4.h"
#include "Foundation/Node.h"
#include "platform/desktop/Displays.h"
#include "saver/DisplaySurvey.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace saver {

// Shows an error to the user: text and caption (already translated).
using ErrorReporter = std::function<void(const std::string& text, const std::string& caption)>;
// Looks a text up in the user's language; the identity when no language is loaded.
using Translator = std::function<std::string(const std::string& text)>;

// The hardware facts the defaults depend on.
struct HardwareFacts {
    std::uint32_t pixelShaderVersion = 0;  // D3D form: minor in byte 0, major in byte 1
    std::uint32_t vendorId = 0;
    std::uint64_t videoMemoryBytes = 0;
};

// Writes the hardware-dependent defaults (graphics quality, mode size and format, desktop mode).
void ApplyHardwareDefaults(Node& settings, const HardwareFacts& facts);

class CSettingsModel {
public:
    explicit CSettingsModel(platform::desktop::IDisplayBackend& backend);

    // Asks the display back end, writes the defaults, then overlays the stored values. A missing key
    // keeps the defaults.
    void LoadSettings();
    void SetDefaults();
    // Writes the whole tree under the product key. On failure the user is told, and the values stay
    // in memory only.
    bool SaveSettings();
    // Fills the display tables from the adapters read by LoadSettings, then starts the usage
    // statistics unless they are disabled. False (and no statistics) when no adapter qualifies.
    bool SurveyDisplays();

    Node& Settings() { return m_Settings; }
    DisplayTables& Tables() { return m_Tables; }
    const std::vector<platform::desktop::DisplayAdapter>& Adapters() const { return m_Adapters; }
    // Capabilities and vendor of adapter 0; zero when there is no adapter.
    const AdapterCaps& Caps0() const { return m_Caps0; }
    std::uint32_t VendorId0() const { return m_VendorId0; }

    void SetErrorReporter(ErrorReporter reporter) { m_ReportError = std::move(reporter); }
    void SetTranslator(Translator translator) { m_Translate = std::move(translator); }
    // Where the statistics go; without this call, where the store says (GoogleAnalytics4::ReadOptions).
    void SetAnalyticsOptions(GoogleAnalytics4::Options options) { m_AnalyticsOptions = std::move(options); }

private:
    platform::desktop::IDisplayBackend& m_Backend;
    std::vector<platform::desktop::DisplayAdapter> m_Adapters;
    AdapterCaps m_Caps0;
    std::uint32_t m_VendorId0 = 0;
    Node m_Settings;
    DisplayTables m_Tables;
    ErrorReporter m_ReportError;
    Translator m_Translate;
    std::optional<GoogleAnalytics4::Options> m_AnalyticsOptions;
};

// The error reporter used when no dialog is there: the log and standard error.
void ReportErrorToConsole(const std::string& text, const std::string& caption);

}  // namespace saver
