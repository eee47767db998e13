/*
 * Builds and runs the playlist editor, a fixed-size Qt dialog whose list widget mirrors a
 * CPlaylist row for row. The constructor fills both from the stored "PlayList" value. Add asks the
 * injected chooseFiles service for paths, using the filters built here, and expands .m3u and .pls
 * files into their entries. Remove deletes the selected rows from the widget and from the playlist
 * at the same index. OK joins the playlist and writes it back, keeping the dialog open when the
 * write fails; widgets are placed in font-scaled template units and buttons are named
 * "control<id>" so Button can find them.
 */
#include "saver/PlaylistDlg.h"

#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "saver/DialogText.h"
#include "saver/ModuleNames.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cctype>

namespace saver {
namespace {

// Compares the last characters after lowering both through unsigned char, which keeps tolower
// defined for bytes above 127. The ending has no dot, so "Song.M3U" matches "m3u". A text shorter
// than the ending is rejected before the iterator arithmetic could step before begin.
bool EndsWithNoCase(const std::string& text, const char* ending)
{
    const std::string tail(ending);
    if (text.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

// Each filter pairs display text with a ';'-separated pattern list. Only the two leading texts go
// through the translator, and they fall back to English when no localization is given.
std::vector<FileFilter> PlaylistFilters(CLocalization* localization)
{
    auto translate = [localization](const char* text) {
        return localization ? localization->Translate(text) : std::string(text);
    };
    return {
        {translate("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
         "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
        {translate("Playlist Files") + " (*.m3u,*.pls)", "*.m3u;*.pls"},
        {"MP3 (*.mp3)", "*.mp3"},
        {"Windows Media Audio (*.wma)", "*.wma"},
        {"Advanced Audio Coding (*.aac)", "*.aac"},
        {"Ogg Vorbis (*.ogg)", "*.ogg"},
        {"Advanced Audio Coding (*.m4a)", "*.m4a"},
        {"FLAC (*.flac)", "*.flac"},
        {"Windows Audio File (*.wav)", "*.wav"},
        {"MIDI File (*.mid)", "*.mid"},
    };
}

std::string QtFilterText(const FileFilter& filter)
{
    std::string text = filter.text;
    const std::size_t open = text.rfind(" (");
    if (open != std::string::npos)
        text.erase(open);
    std::string patterns = filter.patterns;
    std::replace(patterns.begin(), patterns.end(), ';', ' ');
    return text + " (" + patterns + ")";
}

CPlaylistDlg::CPlaylistDlg(const DialogServices& services, QWidget* parent) : QDialog(parent), m_Services(services)
{
    setWindowTitle(QStringLiteral("Playlist"));
    setWindowFlag(Qt::Tool);
    const QFontMetrics metrics(font());
    // Dialog units have lower bounds: an average character width of 7 px gives ux 1.75, so the OK
    // button at x 68 lands at 119 px, while a 4 px font still uses 1.5.
    const double ux = std::max(1.5, metrics.averageCharWidth() / 4.0);
    const double uy = std::max(1.625, metrics.height() / 8.0);
    auto place = [ux, uy](QWidget* widget, int x, int y, int w, int h) {
        widget->setGeometry(static_cast<int>(x * ux), static_cast<int>(y * uy), static_cast<int>(w * ux),
                            static_cast<int>(h * uy));
    };
    auto button = [this, place](int id, const char* text, int x, int y, int w, int h) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QStringLiteral("control%1").arg(id));
        place(b, x, y, w, h);
        return b;
    };
    QPushButton* ok = button(1, "OK", 68, 195, 50, 14);
    ok->setDefault(true);
    QPushButton* cancel = button(2, "Cancel", 127, 195, 50, 14);
    m_List = new QListWidget(this);
    m_List->setObjectName(QStringLiteral("control%1").arg(kIdPlaylistList));
    m_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    place(m_List, 14, 16, 218, 148);
    QPushButton* add = button(kIdPlaylistAdd, "Add...", 14, 170, 54, 12);
    QPushButton* remove = button(kIdPlaylistRemove, "Remove", 72, 170, 54, 12);
    auto* group = new QGroupBox(this);
    place(group, 7, 7, 232, 182);
    // The frame lies over the list and the buttons; passing mouse events through and lowering it
    // keeps them clickable.
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    group->lower();
    setFixedSize(static_cast<int>(246 * ux), static_cast<int>(216 * uy));

    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });

    // The stored list; entries whose files are gone are dropped here (and from the store at OK).
    std::string stored;
    ReadRegistryString(platform::system::RegistryRoot::LocalMachine, kProductKey, "PlayList", stored);
    m_Playlist.Parse("", stored);
    for (int i = 0; i < m_Playlist.GetCount(); ++i)
        m_List->addItem(QString::fromStdString(m_Playlist.GetItem(i)));

    if (CLocalization* localization = m_Services.localization) {
        localization->SelectTextBlock("Screensaver Settings Dialog");
        CQtTranslatableWindow window(*this);
        localization->TranslateWindow(window);
    }
}

QPushButton* CPlaylistDlg::Button(int id) const
{
    return findChild<QPushButton*>(QStringLiteral("control%1").arg(id), Qt::FindDirectChildrenOnly);
}

void CPlaylistDlg::AppendRow(const std::string& path)
{
    m_Playlist.Add(path);
    m_List->addItem(QString::fromStdString(path));
}

void CPlaylistDlg::OnAdd()
{
    if (!m_Services.chooseFiles)
        return;
    // Without a file chooser, Add does nothing. AddFile's result is ignored here, so its log line
    // is the only trace of an empty playlist file.
    for (const std::string& path : m_Services.chooseFiles(this, PlaylistFilters(m_Services.localization)))
        AddFile(path);
}

bool CPlaylistDlg::AddFile(const std::string& path)
{
    // Playlist files are recognised whatever the case of their ending, and both kinds are expanded.
    if (EndsWithNoCase(path, "m3u") || EndsWithNoCase(path, "pls")) {
        std::vector<std::string> entries;
        // Only .pls files go through ReadPlsFile; .m3u files are loaded by a CPlaylist and copied
        // out item by item.
        if (EndsWithNoCase(path, "pls")) {
            entries = ReadPlsFile(path);
        } else {
            CPlaylist list;
            list.LoadFromFile(path);
            for (int i = 0; i < list.GetCount(); ++i)
                entries.push_back(list.GetItem(i));
        }
        if (entries.empty())
            LogPrintf(g_Log, "The playlist %s names no existing file\n", path.c_str());
        for (const std::string& entry : entries)
            AppendRow(entry);
        // False only for a playlist file that yields no entries; any other path is always
        // appended.
        return !entries.empty();
    }
    AppendRow(path);
    return true;
}

void CPlaylistDlg::OnRemove()
{
    // The index advances only past unselected rows, because takeItem shifts later rows up.
    // Example: of four rows, 1 and 2 are selected. Row 1 goes, the old row 2 becomes row 1 and
    // goes too, then the old row 3 is kept. Removing the same index from m_Playlist keeps row i
    // showing entry i.
    for (int row = 0; row < m_List->count();) {
        if (m_List->item(row)->isSelected()) {
            delete m_List->takeItem(row);
            m_Playlist.Remove(row);
        } else {
            ++row;
        }
    }
}

bool CPlaylistDlg::OnOK()
{
    std::string text;
    m_Playlist.Join(text);
    // The joined playlist replaces the stored value as a whole; any nonzero result counts as a
    // failed write.
    if (WriteRegistryString(platform::system::RegistryRoot::LocalMachine, kProductKey, "PlayList", text) != 0) {
        // The list would be lost without a word: say so and keep the dialog, so the user can retry.
        LogPrintf(g_Log, "FAILED to write the playlist under %s\n", kProductKey);
        auto translate = [this](const char* t) {
            return m_Services.localization ? m_Services.localization->Translate(t) : std::string(t);
        };
        const std::string message = translate("Can't save the playlist.");
        if (m_Services.showError)
            m_Services.showError(this, message, translate("Error!"));
        return false;
    }
    accept();
    return true;
}

}  // namespace saver
