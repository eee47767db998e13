// The module in run mode under Qt's offscreen platform: a renderer that cannot be found or started
// is told in a message box, with the start's own error number.

#include "saver/Module.h"

#include "DialogFixture.h"

#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <chrono>

using namespace saver_test;
namespace fs = std::filesystem;

namespace {

struct ShownBox {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool owned = false;
};

class RunModeErrorsTest : public DialogTest {
protected:
    // Runs the module in run mode; every message box it shows is recorded and closed. A box still
    // open after the limit is closed too, so a box that cannot be found fails instead of hanging.
    int RunAndCloseBoxes()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [this, limit] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                if (std::chrono::steady_clock::now() > limit) {
                    ADD_FAILURE() << "timed out looking at the message box";
                } else {
                    m_Boxes.push_back(
                        {box->windowTitle().toStdString(), box->text().toStdString(), box->icon(), box->parentWidget() != nullptr});
                }
                box->done(QMessageBox::Ok);
            }
        });
        timer.start(20);
        return saver::RunModule({saver::ScreenSaverMode::Run, 0}, {m_Dir / "module", m_Dir / "programs"});
    }
    std::vector<ShownBox> m_Boxes;
};

TEST_F(RunModeErrorsTest, BothFailuresAreShownInAnErrorBox)
{
    const struct {
        const char* what;
        bool renderer;      // something under the renderer's name beside the module
        bool runnable;      // a script, else a text file marked executable
        bool folderIsGone;  // "AppPath" names a folder that does not exist
        std::string text;
    } cases[] = {
        {"nothing installed", false, false, false, "Can't find the main file! Please reinstall screensaver."},
        {"not a program", true, false, false,
         "Can't start the screensaver! Error code: " + std::to_string(ENOEXEC) + ". Please try to restart your computer."},
        {"installation folder gone", true, true, true,
         "Can't start the screensaver! Error code: " + std::to_string(ENOENT) + ". Please try to restart your computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_Dir / "module");
        fs::create_directories(m_Dir / "module");
        m_Boxes.clear();
        if (c.renderer) {
            PlaceRenderer(m_Dir / "module");
            if (!c.runnable)
                std::ofstream(fs::path(m_Dir / "module") / saver::kRendererFileName) << "not a program\n";
        }
        if (c.folderIsGone)
            Store({{"AppPath", m_Dir / "gone"}});

        EXPECT_EQ(RunAndCloseBoxes(), 1);
        ASSERT_EQ(m_Boxes.size(), 1u);
        EXPECT_EQ(m_Boxes[0].caption, "Error!");
        EXPECT_EQ(m_Boxes[0].text, c.text);
        EXPECT_EQ(m_Boxes[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(m_Boxes[0].owned);
    }
}

}  // namespace
