#pragma once
// The crash-report dialog (resource 199): tells the user the screen saver crashed and asks whether
// to send the report. Qt Widgets; the texts come translated from the caller.

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace platform::desktop {

inline constexpr int kIdCrashDontSend = 200;
inline constexpr int kIdCrashProblem = 201;
inline constexpr int kIdCrashSend = 202;
inline constexpr int kIdCrashReport = 203;

// The defaults are the untranslated texts, which are also the translation table's keys.
struct CrashReportTexts {
    std::string title = "Error";
    std::string problem =
        "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.";
    std::string report =
        "We have created an error report that you can send to us.\nWe will treat this report as confidencial and "
        "anonymous.\nPlease tell Mosswick about this problem.";
    std::string dontSend = "Don't send";
    std::string send = "Send Error Report";
};

// Ends with kIdCrashSend for "Send Error Report", kIdCrashDontSend for "Don't send", Escape or the
// window's close button.
class ErrorReportDialog : public QDialog {
public:
    explicit ErrorReportDialog(const CrashReportTexts& texts, QWidget* parent = nullptr);

    QPushButton* Button(int id) const;
    QLabel* Text(int id) const;
    void reject() override { done(kIdCrashDontSend); }

private:
    QPushButton* m_DontSend = nullptr;
    QPushButton* m_Send = nullptr;
    QLabel* m_Problem = nullptr;
    QLabel* m_Report = nullptr;
};

// Shows the dialog modally, centred on the primary screen, and returns the answer; 0 at once when
// there is no desktop to show it on. closeAfterMs > 0 answers "Don't send" by itself after that long.
int ShowCrashReportDialog(const CrashReportTexts& texts, int closeAfterMs = 0);

}  // namespace platform::desktop
