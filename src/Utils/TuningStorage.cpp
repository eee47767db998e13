// Loading tuning text through the main storage.

#include "Utils/TuningControl.h"

#include <algorithm>
#include <string>

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Foundation/StringsFile.h"

bool TuningControl::LoadFromStorage(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file) {
        LogPrintf(g_Log, "ERROR: File '%s' not found\n", name.c_str());
        return false;
    }
    // A negative size is treated as 0. The empty text then loads as one blank line.
    std::string text(static_cast<std::size_t>(std::max(file->GetSize(), 0)), '\0');
    // An empty file needs no read; otherwise a `Read` result of 0 counts as failure. The file is
    // closed before the check, so it is closed on both paths.
    const bool read = text.empty() || file->Read(text.data(), static_cast<int>(text.size())) != 0;
    storage->CloseFile(file);
    if (!read) {
        LogPrintf(g_Log, "FAILED to read tuning file \"%s\"\n", name.c_str());
        return false;
    }
    return LoadFromText(text);
}

bool TuningControl::LoadFromStringsFile(const std::string& name)
{
    std::vector<std::string> lines;
    if (!ReadStringsFile(name, lines))
        return false;
    return LoadFromLines(lines);
}
