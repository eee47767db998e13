/*
 * Provides the storage back ends behind IStorage: disk files read through stdio, memory files over
 * a buffer they do not own, a disk storage rooted at a folder, a resource storage over the
 * program's RCDATA resources, and a meta storage that asks its storages in order. The meta storage
 * records which storage opened each file, so CloseFile and RemoveStorage hand files back to their
 * owner. The main storage is a process-wide meta storage holding the resources first. Read returns
 * 1 only when the whole count was delivered.
 */
#include "Foundation/Storage.h"

#include "Foundation/NamePattern.h"
#include "platform/system/DiskFiles.h"
#include "platform/system/Resources.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace Storage {

// ---------------------------------------------------------------------------------------------
// Disk files

CDiskFile::~CDiskFile()
{
    if (m_pStream)
        std::fclose(m_pStream);
}

int CDiskFile::GetSize()
{
    // The position is saved and restored, so GetSize can be called in the middle of reading
    // without moving the stream.
    const long position = std::ftell(m_pStream);
    std::fseek(m_pStream, 0, SEEK_END);
    const long size = std::ftell(m_pStream);
    std::fseek(m_pStream, position, SEEK_SET);
    // Files of 2 GiB or more are not supported; they report the largest size that positions hold.
    return static_cast<int>(std::clamp<long>(size, 0, INT_MAX));
}

int CDiskFile::Read(void* destination, int count)
{
    // A zero-byte read succeeds; a negative count fails without touching the stream.
    if (count <= 0)
        return count == 0 ? 1 : 0;
    // One element of count bytes makes the read all-or-nothing: a short read returns 0.
    return std::fread(destination, static_cast<std::size_t>(count), 1, m_pStream) == 1 ? 1 : 0;
}

int CDiskFile::Tell() { return static_cast<int>(std::ftell(m_pStream)); }

void CDiskFile::Seek(int position) { std::fseek(m_pStream, position, SEEK_SET); }

const void* CDiskFile::GetData(int count)
{
    if (count < 0)
        return nullptr;
    // One spare byte so that an empty request still gives a block.
    auto block = std::make_unique<unsigned char[]>(static_cast<std::size_t>(count) + 1);
    const long position = std::ftell(m_pStream);
    // The read looks ahead without moving the stream, since the position is restored below. With
    // count 10 and 4 bytes left, got is 4 and bytes 4 to 10, the spare included, are zeroed.
    const std::size_t got = std::fread(block.get(), 1, static_cast<std::size_t>(count), m_pStream);
    std::memset(block.get() + got, 0, static_cast<std::size_t>(count) + 1 - got);
    std::fseek(m_pStream, position, SEEK_SET);
    // The new block replaces the previous one, so a pointer from an earlier GetData is no longer
    // valid after this call or after FreeData.
    m_pData = std::move(block);
    return m_pData.get();
}

void CDiskFile::FreeData() { m_pData.reset(); }

// ---------------------------------------------------------------------------------------------
// Memory files

int CMemoryFile::Read(void* destination, int count)
{
    if (count < 0)
        return 0;
    // A short read still copies what is there: with size 10, position 8 and count 4, two bytes are
    // copied, the position becomes 10 and the result is 0.
    const int available = m_Size - m_Position;
    const int copied = std::min(count, available);
    if (copied > 0)
        std::memcpy(destination, m_pData + m_Position, static_cast<std::size_t>(copied));
    m_Position += copied;
    return copied == count ? 1 : 0;
}

// Clamped, so a position beyond the end sets it at the end and a negative one at the start.
void CMemoryFile::Seek(int position) { m_Position = std::clamp(position, 0, m_Size); }

const void* CMemoryFile::GetData(int count)
{
    if (count < 0 || count > m_Size - m_Position)
        return nullptr;
    // Points into the buffer itself: nothing is copied or freed, and the position does not move.
    return m_pData + m_Position;
}

// ---------------------------------------------------------------------------------------------
// Disk storage

void CDiskStorage::SetRoot(const std::string& path)
{
    m_Root = path;
    // An empty root stays empty, so names are then taken relative to the working directory.
    if (!m_Root.empty() && m_Root.back() != '\\' && m_Root.back() != '/')
        m_Root += '\\';
}

IStorageFile* CDiskStorage::OpenFile(const std::string& name)
{
    // An empty result means no matching path was found.
    const std::string path = platform::system::ResolvePathIgnoringCase(m_Root + name);
    // A directory opens as a stream here but is no file.
    if (path.empty() || platform::system::IsDirectory(path))
        return nullptr;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream)
        return nullptr;
    return new CDiskFile(stream);
}

void CDiskStorage::CloseFile(IStorageFile* file) { delete file; }

bool CDiskStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list)
{
    const std::regex compiled = CompileNamePattern(pattern);
    std::vector<std::string> names;
    const std::string directory = platform::system::ResolvePathIgnoringCase(m_Root.empty() ? "." : m_Root);
    if (!platform::system::ListDirectory(directory, names))
        return false;
    // Without a list the call only reports that the directory could be listed, match or not; with
    // one, the result likewise reports the listing rather than any match.
    if (!list)
        return true;
    for (const std::string& name : names)
        if (MatchesName(compiled, name))
            list->push_back(name);
    return true;
}

int64_t CDiskStorage::GetFileTime(const std::string& name)
{
    return platform::system::GetModificationTime(platform::system::ResolvePathIgnoringCase(name));
}

// ---------------------------------------------------------------------------------------------
// Resource storage

namespace {

constexpr const char* kResourceType = "RCDATA";

bool IsNumericId(const std::string& name)
{
    // "#" alone is not a numeric id.
    return name.size() > 1 && name[0] == '#' &&
           std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "#0108" names the same id as "#108".
std::string CanonicalResourceName(const std::string& name)
{
    if (!IsNumericId(name))
        return name;
    // For "#0108" first is 2, giving "#108". For "#000" no digit other than 0 is found, so the
    // last index 3 is used, giving "#0".
    const std::size_t first = std::min(name.find_first_not_of('0', 1), name.size() - 1);
    std::string canonical = "#";
    canonical.append(name, first);
    return canonical;
}

}  // namespace

IStorageFile* CResourceStorage::OpenFile(const std::string& name)
{
    const platform::system::ResourceBlock* block =
        platform::system::FindResource(kResourceType, CanonicalResourceName(name));
    // Files count sizes in int, so a larger resource is refused.
    if (!block || block->size > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    return new CResourceFile(block->data, static_cast<int>(block->size));
}

void CResourceStorage::CloseFile(IStorageFile* file) { delete file; }

bool CResourceStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list)
{
    const std::regex compiled = CompileNamePattern(pattern);
    // Names are gathered on the first call and reused afterwards.
    if (m_Names.empty()) {
        platform::system::ForEachResource([this](const platform::system::ResourceBlock& block) {
            // Numeric ids are listed without their '#': "#108" appears as "108".
            m_Names.push_back(IsNumericId(block.name) ? block.name.substr(1) : block.name);
        });
    }
    bool found = false;
    for (const std::string& name : m_Names) {
        if (!MatchesName(compiled, name))
            continue;
        found = true;
        if (!list)
            return true;
        list->push_back(name);
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
// Meta and main storage

IStorageFile* CMetaStorage::OpenFile(const std::string& name)
{
    // The first storage that opens the name wins, and it is recorded as the owner for CloseFile.
    for (IStorage* storage : m_Storages) {
        if (IStorageFile* file = storage->OpenFile(name)) {
            m_OpenFiles[file] = storage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::CloseFile(IStorageFile* file)
{
    auto found = m_OpenFiles.find(file);
    // Files not opened through this meta storage are ignored.
    if (found == m_OpenFiles.end())
        return;
    IStorage* storage = found->second;
    // The entry is removed before the owner deletes the file, so the map never holds a pointer to
    // a deleted file.
    m_OpenFiles.erase(found);
    storage->CloseFile(file);
}

bool CMetaStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list)
{
    bool any = false;
    for (IStorage* storage : m_Storages)
        any = storage->FindFiles(pattern, list) || any;
    return any;
}

int64_t CMetaStorage::GetFileTime(const std::string& name)
{
    // Zero counts as unknown, so the first storage giving a nonzero time wins.
    for (IStorage* storage : m_Storages)
        if (const int64_t time = storage->GetFileTime(name))
            return time;
    return 0;
}

void CMetaStorage::AddStorage(IStorage* storage, bool inFront)
{
    // A storage in front takes priority in OpenFile and GetFileTime.
    if (inFront)
        m_Storages.insert(m_Storages.begin(), storage);
    else
        m_Storages.push_back(storage);
}

void CMetaStorage::RemoveStorage(IStorage* storage)
{
    // Files this storage opened are closed first, so no map entry outlives it; the iterator
    // advances through erase before CloseFile runs.
    for (auto it = m_OpenFiles.begin(); it != m_OpenFiles.end();) {
        if (it->second == storage) {
            IStorageFile* file = it->first;
            it = m_OpenFiles.erase(it);
            storage->CloseFile(file);
        } else {
            ++it;
        }
    }
    // std::erase removes every occurrence of a storage that was added more than once.
    std::erase(m_Storages, storage);
}

// The resources are the first storage, so storages added later at the back are asked after them.
CMainStorage::CMainStorage() { m_Storages.push_back(&m_Resources); }

CMainStorage* CMainStorage::Get()
{
    // Never destroyed: files may still be closed through it by other objects' destructors at exit.
    static CMainStorage* const storage = new CMainStorage;
    return storage;
}

}  // namespace Storage
