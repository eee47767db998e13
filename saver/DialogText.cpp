#include "saver/DialogText.h"

#include "Foundation/Log.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <cstring>

namespace saver {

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
    return englishOk ? english : std::string();
}

namespace {

std::string ChildText(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title().toStdString();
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
    if (title != oldTitle)
        m_Window.setWindowTitle(QString::fromStdString(title));
    // Only direct children, as each control is a child of the dialog itself.
    for (QObject* object : m_Window.children()) {
        auto* widget = qobject_cast<QWidget*>(object);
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
    static CLocalization localization("", 11);
    return localization;
}

}  // namespace saver
