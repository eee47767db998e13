/*
 * Lets the localisation walk a Qt dialog's texts. VisitTexts hands the visitor the window title,
 * then each direct child widget's text, each in a scratch string, and writes back only the texts
 * the visitor changed. ChildText and SetChildText choose by widget class which property holds the
 * text. ModuleLocalization gives one table, built on first use.
 */
#include "saver/DialogText.h"

#include "Foundation/Log.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace saver {

namespace {

std::string ChildText(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title().toStdString();
    // Other widgets give an empty text, and SetChildText ignores them, so a visitor sees them but
    // cannot change them.
    return {};
}

void SetChildText(QWidget* widget, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(value);
}

}  // namespace

void CQtTranslatableWindow::VisitTexts(const std::function<void(std::string& text)>& visit)
{
    std::string title = m_Window.windowTitle().toStdString();
    const std::string oldTitle = title;
    visit(title);
    // Writing back only changed texts leaves untouched widgets and the title as they were.
    if (title != oldTitle)
        m_Window.setWindowTitle(QString::fromStdString(title));
    // Only direct children, as each control is a child of the dialog itself.
    for (QObject* object : m_Window.children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        // Top-level windows parented to the dialog, such as another dialog, are skipped and keep
        // their own texts.
        if (!widget || widget->isWindow())
            continue;
        std::string text = ChildText(widget);
        const std::string old = text;
        visit(text);
        if (text != old)
            SetChildText(widget, text);
    }
}

CLocalization& ModuleLocalization()
{
    // A function-local static, constructed once on the first call and shared by every caller after
    // that.
    static CLocalization localization("", 11);
    return localization;
}

}  // namespace saver
