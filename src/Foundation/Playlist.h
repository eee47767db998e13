#pragma once
// The user's music playlist: file paths kept in order, read from the settings text or from playlist
// files (".m3u"), keeping only paths that name existing files.

#include <string>
#include <vector>

class CPlaylist {
public:
    // Appends the path as given, unchecked.
    void Add(const std::string& path) { m_Items.push_back(path); }
    // An index outside the list removes nothing.
    void Remove(int index);
    int GetCount() const { return static_cast<int>(m_Items.size()); }
    // Empty for an index outside the list.
    std::string GetItem(int index) const;

    // Appends the existing files named by the lines of the text (split at every "\n", nothing
    // trimmed; empty lines and lines starting with "#" skipped): directory + line when that exists,
    // else the line as written. directory is empty or ends with a separator. True when the list is
    // not empty afterwards.
    bool Parse(const std::string& directory, const std::string& text);
    // Parses a playlist file relative to its own directory. A file that cannot be read adds nothing.
    bool LoadFromFile(const std::string& path);
    // Writes every entry followed by "\n". False when the file cannot be written.
    bool SaveToFile(const std::string& path) const;
    // Appends every entry followed by "\n" to text, which is not cleared first.
    void Join(std::string& text) const;

private:
    std::vector<std::string> m_Items;
};

// The existing files a ".pls" playlist names (File1=, File2=, ... in the order of their numbers),
// relative paths taken from the playlist's folder. Nothing when it cannot be read.
std::vector<std::string> ReadPlsFile(const std::string& path);
// The same for the text of a playlist in directory (empty or ending with a separator).
std::vector<std::string> ParsePlsText(const std::string& directory, const std::string& text);

// Whether a file or directory of that path exists.
bool FileExists(const std::string& path);
