/*
 * Builds and runs the crash-report dialog: two texts and two buttons laid out from a fixed
 * template in dialog units, with every way of closing it mapped to a control id.
 * ShowCrashReportDialog first checks that a window can be shown. It makes a Qt application only
 * when none exists, centres the dialog on the primary screen, runs it modally and returns the id
 * it ended with.
 */
#include "platform/desktop/dialogs/CrashReportDialog.h"

#include "platform/desktop/dialogs/QtApplication.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform::desktop {

namespace {

bool CanShowReportDialog()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // An offscreen Qt platform counts as showable even when no display is named.
    if (platform && std::string(platform) == "offscreen")
        return true;  // tests
    return DisplayNamed();
}

}  // namespace

ErrorReportDialog::ErrorReportDialog(const CrashReportTexts& texts, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QtText(texts.title));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_Problem = new QLabel(QtText(texts.problem), this);
    m_Report = new QLabel(QtText(texts.report), this);
    m_DontSend = new QPushButton(QtText(texts.dontSend), this);
    m_Send = new QPushButton(QtText(texts.send), this);
    // Send is the default button, so Enter answers Send; Don't send does not become the default
    // when it has the focus.
    m_Send->setDefault(true);
    m_Send->setAutoDefault(true);
    m_DontSend->setAutoDefault(false);
    // Each button ends the dialog with its own control id, which exec then returns.
    connect(m_Send, &QPushButton::clicked, this, [this] { done(kIdCrashSend); });
    connect(m_DontSend, &QPushButton::clicked, this, [this] { done(kIdCrashDontSend); });

    // The template's rectangles in dialog units (a quarter of the average character width, an
    // eighth of the line height), widened when a translated text needs it.
    const QFontMetrics metrics(font());
    // An average character width of 7 and a line height of 17 give units of 1.75 and 2.125; the
    // minimums 1.5 and 1.625 hold for smaller fonts.
    double unitX = std::max(1.5, metrics.averageCharWidth() / 4.0);
    const double unitY = std::max(1.625, metrics.height() / 8.0);
    const struct {
        QWidget* widget;
        int x, y, w, h;
    } layout[] = {{m_Problem, 7, 7, 197, 24}, {m_Report, 7, 30, 197, 27}, {m_DontSend, 89, 65, 43, 14},
                  {m_Send, 137, 65, 67, 14}};
    // unitX grows until each widget's preferred width fits its template width: a Send button
    // wanting 140 pixels for 67 units raises it to about 2.09; the cap of 3.0 limits how wide a
    // long translation can make the dialog.
    for (const auto& p : layout)
        unitX = std::max(unitX, p.widget->sizeHint().width() / static_cast<double>(p.w));
    unitX = std::min(unitX, 3.0);
    for (const auto& p : layout)
        p.widget->setGeometry(static_cast<int>(p.x * unitX), static_cast<int>(p.y * unitY),
                              static_cast<int>(p.w * unitX), static_cast<int>(p.h * unitY));
    // With unitX about 2.09 and unitY 2.125, the dialog is 440 by 182 pixels.
    setFixedSize(static_cast<int>(211 * unitX), static_cast<int>(86 * unitY));
    // Each control's object name is "control" followed by its id, such as control202 for Send, so
    // that it can be found by its id.
    for (const auto& p : layout)
        p.widget->setObjectName(QStringLiteral("control%1").arg(p.widget == m_Problem ? kIdCrashProblem
                                                                : p.widget == m_Report ? kIdCrashReport
                                                                : p.widget == m_Send   ? kIdCrashSend
                                                                                       : kIdCrashDontSend));
}

// Null for an id that names no button.
QPushButton* ErrorReportDialog::Button(int id) const
{
    return id == kIdCrashSend ? m_Send : id == kIdCrashDontSend ? m_DontSend : nullptr;
}

QLabel* ErrorReportDialog::Text(int id) const
{
    return id == kIdCrashProblem ? m_Problem : id == kIdCrashReport ? m_Report : nullptr;
}

int ShowCrashReportDialog(const CrashReportTexts& texts, int closeAfterMs)
{
    // 0 is none of the control ids, so the caller can tell that nothing was shown.
    if (!CanShowReportDialog())
        return 0;
    // Declared before the dialog, so the dialog is destroyed first and an application made here
    // outlives it.
    const std::unique_ptr<QApplication> app = MakeQtApplicationIfNone();
    ErrorReportDialog dialog(texts);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // A 440x182 dialog on a 1920x1080 screen at 0,0 moves to 740,449.
        dialog.move(area.x() + area.width() / 2 - dialog.width() / 2, area.y() + area.height() / 2 - dialog.height() / 2);
    }
    if (closeAfterMs > 0)
        QTimer::singleShot(closeAfterMs, &dialog, &ErrorReportDialog::reject);
    return dialog.exec();
}

}  // namespace platform::desktop
