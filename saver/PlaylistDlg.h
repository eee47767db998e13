#pragma once
// The playlist dialog: the user's own music files, stored as "PlayList" under the product key
// (each path followed by "\n"). Playlist files (".m3u", ".pls") are added as their entries.

#include "Foundation/Playlist.h"
#include "saver/DialogServices.h"

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace saver {

inline constexpr int kIdPlaylistList = 1053;
inline constexpr int kIdPlaylistAdd = 1054;
inline constexpr int kIdPlaylistRemove = 1055;

// The file dialog's filters, the first two translated.
std::vector<FileFilter> PlaylistFilters(CLocalization* localization);
// A filter as Qt's file dialog reads it: the text up to its pattern list, then the patterns
// between parentheses separated by blanks.
std::string QtFilterText(const FileFilter& filter);

class CPlaylistDlg : public QDialog {
public:
    // Reads the stored list and translates the dialog.
    CPlaylistDlg(const DialogServices& services, QWidget* parent = nullptr);

    void OnAdd();
    // Adds the file, or the entries of a playlist file. False when a playlist file added nothing.
    bool AddFile(const std::string& path);
    // Removes the selected rows.
    void OnRemove();
    // Stores the list and closes; when it cannot be stored the user is told and the dialog stays.
    bool OnOK();

    QListWidget* List() const { return m_List; }
    const CPlaylist& Playlist() const { return m_Playlist; }
    QPushButton* Button(int id) const;

private:
    void AppendRow(const std::string& path);

    const DialogServices& m_Services;
    QListWidget* m_List = nullptr;
    CPlaylist m_Playlist;  // row i of the list shows entry i
};

}  // namespace saver
