/*
 * Tests of the playlist dialog, built on the shared dialog fixture whose services record chosen
 * files, errors and opened links instead of acting. Each test writes real files under m_Dir, sets
 * m_Chosen to what the stubbed file chooser will return, clicks Add, Remove, button 1 (stores and
 * closes) or button 2 (closes without storing), and then checks two things. It compares the list
 * view with the dialog's playlist through Rows, and it reads the stored "PlayList" text back from
 * the store. Covered: order, expanding .m3u and .pls lists, dropping missing entries, a failed
 * write, translations and screenshots.
 */
#include "DialogFixture.h"

#include "saver/PlaylistDlg.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <fstream>

using namespace saver_test;
using saver::CPlaylistDlg;

namespace {

// m_Services is built once per test, but its lambdas capture this and read m_Chosen and m_Language
// only when called, so a test can change them after a dialog is made and the dialog still sees the
// new values.
class PlaylistTest : public DialogTest {
protected:
    // A file with some bytes in the test's folder; its full path.
    std::string File(const std::string& name, const std::string& content = "x")
    {
        const std::string path = m_Dir / name;
        // The name may hold subfolders, such as "music/a.mp3" or "lists/sub/b.flac", so the parent
        // folders are made before the write.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode passes the bytes on unchanged, including the "\r\n" endings that the .pls
        // case uses.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Reading the rows also checks them against dialog.Playlist(), so every test that looks at
    // rows also checks that the view and the list agree. A mismatch is a non-fatal failure, and
    // the view's rows are still returned.
    std::vector<std::string> Rows(const CPlaylistDlg& dialog)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < dialog.List()->count(); ++i)
            rows.push_back(dialog.List()->item(i)->text().toStdString());
        // The view and the list always agree.
        std::vector<std::string> entries;
        for (int i = 0; i < dialog.Playlist().GetCount(); ++i)
            entries.push_back(dialog.Playlist().GetItem(i));
        EXPECT_EQ(rows, entries);
        return rows;
    }

    std::string StoredPlaylist()
    {
        const auto values = StoredValues();
        const auto it = values.find("PlayList");
        // "<missing>" lets a test tell an absent value from an empty one:
        // OkWithAnEmptyListStoresTheEmptyText expects "" and must not pass on a value that was
        // never written.
        return it == values.end() ? "<missing>" : it->second;
    }

    // QTest::mouseClick without a position clicks the centre of the button with that id.
    void Click(CPlaylistDlg& dialog, int id) { QTest::mouseClick(dialog.Button(id), Qt::LeftButton); }

    saver::DialogServices m_Services = Services();
};

TEST_F(PlaylistTest, AddedFilesAreStoredInOrderByOk)
{
    const std::string a = File("music/a.mp3"), b = File("music/b.ogg");
    CPlaylistDlg dialog(m_Services);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Playlist");
    // m_Chosen is replaced before each Add, so the two single-file adds give rows in click order:
    // a, then b.
    m_Chosen = {a};
    Click(dialog, saver::kIdPlaylistAdd);
    m_Chosen = {b};
    Click(dialog, saver::kIdPlaylistAdd);
    // The file dialog offered the filters, the supported files first.
    ASSERT_EQ(m_Filters.size(), 10u);
    // m_Filters holds what the last Add passed to the chooser. Filter 0 joins the patterns of all
    // kinds with ';', the list formats first.
    EXPECT_EQ(m_Filters[0].patterns, "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid");
    EXPECT_EQ(saver::QtFilterText(m_Filters[1]), "Playlist Files (*.m3u *.pls)");
    EXPECT_EQ(m_Filters[9].text, "MIDI File (*.mid)");
    Click(dialog, 1);
    EXPECT_FALSE(dialog.isVisible());
    // The stored text is each path followed by "\n", the last one included.
    EXPECT_EQ(StoredPlaylist(), a + "\n" + b + "\n");
}

TEST_F(PlaylistTest, OkWithAnEmptyListStoresTheEmptyText)
{
    CPlaylistDlg dialog(m_Services);
    // OnOK is called directly, without showing the dialog; true means the write succeeded.
    EXPECT_TRUE(dialog.OnOK());
    EXPECT_EQ(StoredPlaylist(), "");
}

TEST_F(PlaylistTest, PlaylistFilesOfEitherKindAndCaseAreExpanded)
{
    const std::string a = File("lists/a.mp3"), b = File("lists/sub/b.flac"), c = File("c.wav");
    // This list mixes a header line, a comment, a path relative to the list's folder (sub/b.flac),
    // a file that does not exist and an absolute path. The expected rows keep a, b and c in file
    // order and drop the missing one.
    File("lists/mixed.m3u", "#EXTM3U\na.mp3\n# a comment\nsub/b.flac\nmissing.mp3\n" + c + "\n");
    File("lists/CAPS.M3U", "a.mp3\n");
    // The .pls entries are taken by their number, not by line order (file1 before File2), and the
    // key's case does not matter. Title, NumberOfEntries and Version lines add nothing, and the
    // http stream is not added.
    File("lists/radio.pls",
         "[playlist]\r\nFile2=sub/b.flac\r\nTitle2=B\r\nfile1=a.mp3\r\nFile3=http://radio.example/stream\r\n"
         "File4=" + c + "\r\nNumberOfEntries=4\r\nVersion=2\r\n");
    // Upper-case extensions (.M3U, .PLS) are still read as lists.
    File("lists/LOUD.PLS", "[playlist]\nFile1=a.mp3\n");
    File("lists/empty.m3u", "# nothing here\n");
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    };
    // unreadable.m3u is never created, so choosing it adds nothing; a plain audio file chosen
    // directly is added as itself.
    const Case cases[] = {
        {"lists/mixed.m3u", {a, m_Dir / "lists/sub/b.flac", c}},
        {"lists/CAPS.M3U", {a}},
        {"lists/radio.pls", {a, m_Dir / "lists/sub/b.flac", c}},
        {"lists/LOUD.PLS", {a}},
        {"lists/empty.m3u", {}},
        {"lists/unreadable.m3u", {}},
        {"lists/a.mp3", {a}},
    };
    // b, built by File, equals the path the list resolves, so the table can use either form.
    EXPECT_EQ(b, m_Dir / "lists/sub/b.flac");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case keeps rows from one case out of the next; OnAdd is called
        // directly instead of through a click.
        CPlaylistDlg dialog(m_Services);
        m_Chosen = {m_Dir / c.name};
        dialog.OnAdd();
        EXPECT_EQ(Rows(dialog), c.rows);
    }
}

TEST_F(PlaylistTest, RemoveTakesTheSelectedRowsOut)
{
    std::vector<std::string> files;
    for (const char* name : {"0.mp3", "1.mp3", "2.mp3", "3.mp3"})
        files.push_back(File(name));
    CPlaylistDlg dialog(m_Services);
    dialog.show();
    m_Chosen = files;
    Click(dialog, saver::kIdPlaylistAdd);
    dialog.List()->item(1)->setSelected(true);
    dialog.List()->item(2)->setSelected(true);
    // Rows 1 and 2 were selected together, so one click removes both, leaving files 0 and 3.
    Click(dialog, saver::kIdPlaylistRemove);
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{files[0], files[3]}));
    Click(dialog, saver::kIdPlaylistRemove);  // nothing selected: nothing removed
    EXPECT_EQ(Rows(dialog).size(), 2u);
}

TEST_F(PlaylistTest, OpeningDropsMissingFilesAndCancelKeepsTheStoredList)
{
    const std::string a = File("a.mp3");
    // The stored text holds a file that exists, one that does not, a comment and an empty line.
    const std::string stored = a + "\n" + (m_Dir / "gone.mp3") + "\n# note\n\n";
    Store({{"PlayList", stored}});
    CPlaylistDlg dialog(m_Services);
    dialog.show();
    EXPECT_EQ(Rows(dialog), std::vector<std::string>{a});
    m_Chosen = {File("b.mp3")};
    Click(dialog, saver::kIdPlaylistAdd);
    Click(dialog, 2);
    EXPECT_FALSE(dialog.isVisible());
    // Button 2 closes without writing, so the stored text stays exactly as written, even the lines
    // the dialog did not show and the file added since.
    EXPECT_EQ(StoredPlaylist(), stored);
}

TEST_F(PlaylistTest, AFailedWriteIsToldAndTheDialogStaysOpen)
{
    // A store whose folder cannot exist: its parent is a plain file.
    const std::string blocker = File("not-a-folder");
    // Pointing the store below a plain file makes the write on OK fail.
    testing_support::ScopedEnv registry("VELLMOOR_REGISTRY_DIR", blocker + "/registry");
    CPlaylistDlg dialog(m_Services);
    dialog.show();
    m_Chosen = {File("a.mp3")};
    Click(dialog, saver::kIdPlaylistAdd);
    Click(dialog, 1);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(m_Errors.size(), 1u);
    // The showError stub records caption + " " + text; the dialog stays open with its row kept, so
    // the user can try again.
    EXPECT_EQ(m_Errors[0], "Error! Can't save the playlist.");
    EXPECT_EQ(Rows(dialog).size(), 1u);
}

TEST_F(PlaylistTest, RussianDialogShowsItsTexts)
{
    m_Localization.SelectLanguage("ru");
    CPlaylistDlg dialog(m_Services);
    EXPECT_NE(dialog.windowTitle().toStdString(), "Playlist");
    EXPECT_NE(dialog.Button(saver::kIdPlaylistAdd)->text().toStdString(), "Add...");
    EXPECT_NE(dialog.Button(saver::kIdPlaylistRemove)->text().toStdString(), "Remove");
    EXPECT_EQ(saver::PlaylistFilters(&m_Localization)[2].text, "MP3 (*.mp3)");
    // rfind(text, 0) returns 0 only when the text starts with the phrase, so this checks that the
    // first filter's text no longer begins with the English words.
    EXPECT_NE(saver::PlaylistFilters(&m_Localization)[0].text.rfind("All supported files", 0), 0u);
}

TEST_F(PlaylistTest, ScreenshotsInEnglishAndRussian)
{
    const std::string a = File("Harbour Evening.ogg"), b = File("Clock Tower.mp3");
    // The stored playlist and the ticked "UsePlaylist" make both screenshots show a filled-in
    // state.
    Store({{"PlayList", a + "\n" + b + "\n"}, {"UsePlaylist", "2: 1"}});
    for (const char* language : {"en", "ru"}) {
        // m_Language feeds the installerLanguage service for the settings dialog, and
        // SelectLanguage sets the table that the playlist dialog reads.
        m_Language = language;
        m_Localization.SelectLanguage(language);
        {
            // The settings dialog lives only inside this block, so it is destroyed before the
            // playlist dialog opens.
            auto settings = OpenSettings();
            settings->show();
            const std::string path = ScreenshotDir() + "/settings-" + language + ".png";
            ASSERT_TRUE(settings->grab().save(QString::fromStdString(path), "PNG")) << path;
            // More than 1000 bytes is the test's sign that something was drawn rather than an
            // empty image.
            EXPECT_GT(std::filesystem::file_size(path), 1000u);
        }
        CPlaylistDlg dialog(m_Services);
        dialog.show();
        const std::string path = ScreenshotDir() + "/playlist-" + language + ".png";
        ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path), "PNG")) << path;
        EXPECT_GT(std::filesystem::file_size(path), 1000u);
    }
}

}  // namespace
