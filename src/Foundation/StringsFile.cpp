/*
 * Turns a text asset into a list of lines: ReadStringsFile reads the whole file through the main
 * storage in one call and hands the text to SplitLines, which cuts it at runs of line-end
 * characters.
 */
#include "Foundation/StringsFile.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"

std::vector<std::string> SplitLines(const char* text, std::size_t size)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < size) {
        if (text[at] != '\n' && text[at] != '\r') {
            ++at;
            continue;
        }
        pieces.emplace_back(text + start, at - start);
        while (at < size && (text[at] == '\n' || text[at] == '\r'))
            ++at;
        start = at;
    }
    // The text after the last run always becomes a piece: "a\r\n\r\nb\n" gives "a", "b" and "",
    // and an empty text gives one empty piece.
    pieces.emplace_back(text + start, size - start);
    return pieces;
}

bool ReadStringsFile(const std::string& name, std::vector<std::string>& lines)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage->OpenFile(name);
    bool read = false;
    if (file && file->GetSize() > 0) {
        std::string text(static_cast<std::size_t>(file->GetSize()), '\0');
        if (file->Read(text.data(), file->GetSize())) {
            lines = SplitLines(text.data(), text.size());
            read = true;
        }
    }
    // Reached with a null file too, which the main storage leaves alone as not its own.
    storage->CloseFile(file);
    if (!read)
        LogPrintf(g_Log, "Error: Failed to open strings file name \"%s\".\n", name.c_str());
    return read;
}
