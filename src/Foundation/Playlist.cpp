/*
 * Keeps an ordered list of file paths and fills it from playlist text. Parse splits the text at
 * line ends and keeps only lines that name existing files, LoadFromFile first turns a file into
 * that text, and SaveToFile and Join write the list back one path per line. The free functions
 * read ".pls" playlists instead, where entries are numbered keys rather than lines, and return the
 * existing files in number order without touching any list.
 */
#include "Foundation/Playlist.h"

#include "platform/system/DiskFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

bool FileExists(const std::string& path) { return platform::system::PathExists(path); }

void CPlaylist::Remove(int index)
{
    if (index >= 0 && index < GetCount())
        m_Items.erase(m_Items.begin() + index);
}

std::string CPlaylist::GetItem(int index) const
{
    if (index < 0 || index >= GetCount())
        return {};
    return m_Items[static_cast<std::size_t>(index)];
}

bool CPlaylist::Parse(const std::string& directory, const std::string& text)
{
    std::size_t start = 0;
    // "<=" lets a last line with no line end be read, and a trailing "\n" leaves an empty piece
    // that is then skipped. For "a\nb" the pieces are "a" (start becomes 2), then "b" with end set
    // to 3; start becomes 4 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece[0] == '#')
            continue;
        // The directory-relative form is tried first, so a name that exists in both places
        // resolves to the playlist's folder.
        if (FileExists(directory + piece))
            m_Items.push_back(directory + piece);
        else if (FileExists(piece))
            m_Items.push_back(piece);
    }
    // Items added before this call count too, so an unreadable file can still give true when the
    // list already held entries.
    return !m_Items.empty();
}

bool CPlaylist::LoadFromFile(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    // The trailing separator is kept, as Parse expects: "lists/a.m3u" gives "lists/".
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string text;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    // Lines of any length are read. A line end of "\r\n" counts as one, as a text-mode read does
    // where playlists are written with such line ends.
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        text += line;
        text += '\n';
    }
    return Parse(directory, text);
}

bool CPlaylist::SaveToFile(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string& item : m_Items)
        file << item << '\n';
    file.flush();
    return static_cast<bool>(file);
}

void CPlaylist::Join(std::string& text) const
{
    for (const std::string& item : m_Items) {
        text += item;
        text += '\n';
    }
}

std::vector<std::string> ParsePlsText(const std::string& directory, const std::string& text)
{
    std::map<long, std::string> files;  // by entry number
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t equals = line.find('=');
        // Lines without "=" are skipped, and so are keys of four or fewer characters before it, so
        // "File=" never reaches the number check.
        if (equals == std::string::npos || equals <= 4)
            continue;
        std::string key = line.substr(0, 4);
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key != "file")
            continue;
        const std::string number = line.substr(4, equals - 4);
        // Only digits, and at most nine of them, so stol always fits a long. "File12=song.mp3"
        // gives number 12 and path "song.mp3".
        if (!std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            number.size() > 9)
            continue;
        // emplace keeps the first line of a repeated number and ignores later ones.
        files.emplace(std::stol(number), line.substr(equals + 1));
    }
    std::vector<std::string> result;
    // The map yields entries in ascending number, whatever their order in the text.
    for (const auto& [number, file] : files) {
        if (file.empty())
            continue;
        // Only a leading '/' counts as absolute; any other path is joined to the directory.
        const std::string full = file.front() == '/' ? file : directory + file;
        if (FileExists(full))
            result.push_back(full);
    }
    return result;
}

std::vector<std::string> ReadPlsFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t slash = path.find_last_of('/');
    return ParsePlsText(slash == std::string::npos ? std::string() : path.substr(0, slash + 1), text);
}
