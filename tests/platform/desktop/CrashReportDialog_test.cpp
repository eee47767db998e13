// The crash-report dialog under Qt's offscreen platform: its texts, its answers, and no dialog
// without a desktop.
#include "platform/desktop/dialogs/CrashReportDialog.h"

#include "support/ScopedTestDirs.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace platform::desktop;
using testing_support::ScopedEnv;

namespace {

// The platform variable is declared before app so offscreen is already set when QApplication
// starts; argc and argv are members because QApplication needs them alive for its whole life.
class CrashReportDialogTest : public testing::Test {
protected:
    ScopedEnv platform{"QT_QPA_PLATFORM", std::string("offscreen")};
    int argc = 1;
    char name[16] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

TEST_F(CrashReportDialogTest, ShowsTheGivenTextsWithSendAsDefault)
{
    CrashReportTexts texts;
    texts.report = "translated report text";
    ErrorReportDialog dialog(texts);
    // Only report is set, so the title, problem and button texts checked here are
    // CrashReportTexts' defaults.
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Error");
    EXPECT_EQ(dialog.Text(kIdCrashProblem)->text().toStdString(), texts.problem);
    EXPECT_EQ(dialog.Text(kIdCrashReport)->text().toStdString(), "translated report text");
    EXPECT_EQ(dialog.Button(kIdCrashDontSend)->text().toStdString(), "Don't send");
    EXPECT_EQ(dialog.Button(kIdCrashSend)->text().toStdString(), "Send Error Report");
    EXPECT_TRUE(dialog.Button(kIdCrashSend)->isDefault());
    // Each control must lie fully inside the dialog, so no text or button is cut off.
    for (QWidget* control : {static_cast<QWidget*>(dialog.Text(kIdCrashProblem)), static_cast<QWidget*>(dialog.Text(kIdCrashReport)),
                             static_cast<QWidget*>(dialog.Button(kIdCrashDontSend)), static_cast<QWidget*>(dialog.Button(kIdCrashSend))}) {
        EXPECT_TRUE(dialog.rect().contains(control->geometry())) << control->objectName().toStdString();
    }
}

TEST_F(CrashReportDialogTest, SendIsTheOnlyYes)
{
    // Only Send and Enter answer kIdCrashSend; every other way out, closing included, answers
    // kIdCrashDontSend.
    const struct {
        const char* what;
        std::function<void(ErrorReportDialog&)> act;
        int answer;
    } cases[] = {
        {"Send", [](ErrorReportDialog& d) { QTest::mouseClick(d.Button(kIdCrashSend), Qt::LeftButton); }, kIdCrashSend},
        {"Enter", [](ErrorReportDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, kIdCrashSend},
        {"Don't send", [](ErrorReportDialog& d) { QTest::mouseClick(d.Button(kIdCrashDontSend), Qt::LeftButton); },
         kIdCrashDontSend},
        {"Escape", [](ErrorReportDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, kIdCrashDontSend},
        {"closed", [](ErrorReportDialog& d) { d.close(); }, kIdCrashDontSend},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh dialog, which must be hidden after the action.
        ErrorReportDialog dialog{CrashReportTexts{}};
        dialog.show();
        c.act(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.answer);
    }
}

TEST(CrashReportDialog, ShownOnlyWithADesktop)
{
    {
        // std::nullopt unsets each variable; with no platform, X or Wayland display the call
        // returns 0.
        ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
        ScopedEnv display{"DISPLAY", std::nullopt};
        ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
        EXPECT_EQ(ShowCrashReportDialog(CrashReportTexts{}), 0) << "no desktop: no dialog";
    }
    ScopedEnv platform{"QT_QPA_PLATFORM", std::string("offscreen")};
    // Offscreen counts as a desktop; with the extra argument 100 and no input, the answer is
    // kIdCrashDontSend.
    EXPECT_EQ(ShowCrashReportDialog(CrashReportTexts{}, 100), kIdCrashDontSend) << "left alone: not sent";
}

}  // namespace
