/*
 * Keeps each registry root as one file holding a whole RegistryTree. RegistryBatch takes an
 * exclusive flock on a sibling ".lock" file and loads the tree. Its Commit writes the tree to a
 * temporary file, fsyncs it, renames it over the store and fsyncs the directory. RegistryKey holds
 * only a root, a path and an optional batch pointer. Each of its operations goes either through
 * Read, which uses the batch's tree or a fresh unlocked load, or through Change, which uses the
 * batch's tree or a one-shot batch committed at once. Corrupt stores are read as empty, reported
 * once per file version, and renamed aside before the next write.
 */
#include "platform/system/Registry.h"

#include "platform/system/Diagnostics.h"
#include "platform/system/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::system {
namespace {

// A file descriptor closed on every path.
class FileHandle {
public:
    // The value -1 means no descriptor; the move constructor leaves the source at -1, so only one
    // object closes it.
    explicit FileHandle(int fd = -1) : m_Fd(fd) {}
    ~FileHandle() { Reset(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        // Swapping hands the old descriptor to the moved-from object, which closes it when it is
        // destroyed.
        std::swap(m_Fd, other.m_Fd);
        return *this;
    }
    int Get() const { return m_Fd; }
    bool IsValid() const { return m_Fd >= 0; }
    void Reset()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
    }

private:
    int m_Fd;
};

enum class LoadResult { Loaded, Missing, Corrupt, Unreadable };

bool ReadWholeFile(const std::string& path, std::string& text, bool& missing)
{
    missing = false;
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsValid()) {
        // missing is true only when open fails with ENOENT; a read error partway through returns
        // false with missing still false.
        missing = errno == ENOENT;
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

LoadResult LoadStore(const std::string& path, RegistryTree& tree, std::string& error)
{
    // The reset happens first, so a failed read leaves the caller with an empty tree; the error
    // text comes from errno of the failed open or read.
    tree = RegistryTree();
    std::string text;
    bool missing = false;
    if (!ReadWholeFile(path, text, missing)) {
        error = std::strerror(errno);
        return missing ? LoadResult::Missing : LoadResult::Unreadable;
    }
    return tree.Parse(text, error) ? LoadResult::Loaded : LoadResult::Corrupt;
}

// Reports a corrupt store once per file version, not on every read of it.
void ReportCorruptOnce(const std::string& path, const std::string& error)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Inode and modification time are part of the key, so a rewritten or replaced file is reported
    // again; an example key is "p:12:40.5".
    const std::string identity = path + ':' + std::to_string(info.st_ino) + ':' + std::to_string(info.st_mtim.tv_sec) +
                                 '.' + std::to_string(info.st_mtim.tv_nsec);
    std::lock_guard lock(mutex);
    // The function-static set and mutex are shared by every thread; the set gains one entry per
    // distinct file version.
    if (reported.insert(identity).second)
        ReportDiagnostic("Registry store %s is corrupt (%s); reading it as empty\n", path.c_str(), error.c_str());
}

// This is the read path without a batch. It takes no lock and relies on writers replacing the file
// by rename, so it sees either the old or the new content; a missing store reads as an empty tree
// without a diagnostic.
RegistryTree ReadStore(RegistryRoot root)
{
    const std::string path = RegistryFilePath(root);
    RegistryTree tree;
    std::string error;
    switch (LoadStore(path, tree, error)) {
    case LoadResult::Loaded:
    case LoadResult::Missing:
        break;
    case LoadResult::Corrupt:
        ReportCorruptOnce(path, error);
        break;
    case LoadResult::Unreadable:
        ReportDiagnostic("FAILED to read registry store %s: %s\n", path.c_str(), error.c_str());
        break;
    }
    return tree;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // A zero return counts as failure, so a write that makes no progress cannot spin forever.
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

bool SyncDirectory(const std::string& dir)
{
    FileHandle handle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Fsyncing the directory makes the rename itself durable, not just the file's bytes.
    return handle.IsValid() && ::fsync(handle.Get()) == 0;
}

// Moves a corrupt store aside under a name not yet taken, so its content survives the next write.
bool SetAside(const std::string& path)
{
    std::string target = path + ".corrupt";
    for (int n = 1; ::access(target.c_str(), F_OK) == 0; ++n)
        target = path + ".corrupt." + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0) {
        ReportDiagnostic("FAILED to set the corrupt registry store %s aside: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    ReportDiagnostic("Registry store %s was corrupt; kept it as %s and started a new one\n", path.c_str(), target.c_str());
    return true;
}

bool WriteStore(const std::string& dir, const std::string& path, const RegistryTree& tree)
{
    const std::string temporary = path + ".tmp";
    // O_TRUNC discards a temporary file left behind by a killed writer; 0600 keeps the store
    // private to the user.
    FileHandle file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const bool written = file.IsValid() && WriteAll(file.Get(), tree.Serialize()) && ::fsync(file.Get()) == 0;
    // errno is saved before Reset because close may change it; when the write succeeded, the
    // message instead uses errno from the rename.
    const int writeError = errno;
    file.Reset();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ReportDiagnostic("FAILED to write registry store %s: %s\n", path.c_str(),
                         std::strerror(written ? errno : writeError));
        ::unlink(temporary.c_str());
        return false;
    }
    // At this point the rename has already happened, so a false return here still leaves the new
    // file in place.
    if (!SyncDirectory(dir)) {
        ReportDiagnostic("FAILED to sync registry directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

// valid means the store was locked and either loaded, missing or corrupt. corrupt means the file
// on disk must be set aside before the next write. dirty means ChangeTree has handed out the tree
// since the last commit.
struct RegistryBatch::State {
    RegistryRoot root = RegistryRoot::CurrentUser;
    std::string dir;
    std::string path;
    FileHandle lock;
    RegistryTree tree;
    bool valid = false;
    bool corrupt = false;
    bool dirty = false;
};

RegistryBatch::RegistryBatch(RegistryRoot root) : m_State(std::make_unique<State>())
{
    State& state = *m_State;
    state.root = root;
    state.dir = RegistryDirectory();
    state.path = RegistryFilePath(root);
    if (!CreateDirectories(state.dir)) {
        ReportDiagnostic("FAILED to create registry directory %s: %s\n", state.dir.c_str(), std::strerror(errno));
        return;
    }
    // The lock is taken on a separate file because the store is replaced by rename: a lock on the
    // store's own descriptor would stay with the old inode while another process opens the new
    // one.
    const std::string lockPath = state.path + ".lock";
    state.lock = FileHandle(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    int locked = -1;
    // flock blocks until another batch releases the lock, and EINTR is retried; if open fails,
    // locked stays -1 and the failure is reported with open's errno.
    while (state.lock.IsValid() && (locked = ::flock(state.lock.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        ReportDiagnostic("FAILED to lock registry store %s: %s\n", lockPath.c_str(), std::strerror(errno));
        return;
    }
    std::string error;
    switch (LoadStore(state.path, state.tree, error)) {
    case LoadResult::Loaded:
    case LoadResult::Missing:
        state.valid = true;
        break;
    case LoadResult::Corrupt:
        ReportCorruptOnce(state.path, error);
        state.corrupt = true;
        state.valid = true;
        break;
    case LoadResult::Unreadable:
        // Writing now could replace settings that are only unreadable for the moment.
        ReportDiagnostic("FAILED to read registry store %s: %s\n", state.path.c_str(), error.c_str());
        break;
    }
}

// Closing the lock descriptor releases the flock, and the uncommitted tree is discarded along with
// State.
RegistryBatch::~RegistryBatch() = default;  // the lock goes with its descriptor

bool RegistryBatch::IsValid() const { return m_State->valid; }

bool RegistryBatch::Commit()
{
    State& state = *m_State;
    if (!state.valid)
        return false;
    // dirty is set when the tree is handed out, not when it changes, so a ChangeTree whose change
    // then fails still makes Commit rewrite the file.
    if (!state.dirty)
        return true;
    if (state.corrupt) {
        if (!SetAside(state.path))
            return false;
        // Clearing the flag means a second Commit keeps the newly written file instead of setting
        // it aside.
        state.corrupt = false;
    }
    if (!WriteStore(state.dir, state.path, state.tree))
        return false;
    state.dirty = false;
    return true;
}

const RegistryTree* RegistryBatch::ReadTree(RegistryRoot root) const
{
    return m_State->valid && m_State->root == root ? &m_State->tree : nullptr;
}

RegistryTree* RegistryBatch::ChangeTree(RegistryRoot root)
{
    if (!m_State->valid || m_State->root != root)
        return nullptr;
    m_State->dirty = true;
    return &m_State->tree;
}

// A change goes into the key's batch, or into a batch of its own that is committed at once.
template <typename Function>
bool RegistryKey::Change(Function&& change) const
{
    // Through a batch, the change lands only in memory and becomes durable at the batch's Commit.
    if (m_pBatch) {
        RegistryTree* tree = m_pBatch->ChangeTree(m_Root);
        return tree && change(*tree);
    }
    // The one-shot batch locks, loads, applies and commits, then releases the lock on scope exit;
    // a change that returns false skips the commit.
    RegistryBatch own(m_Root);
    RegistryTree* tree = own.ChangeTree(m_Root);
    return tree && change(*tree) && own.Commit();
}

// A read sees the key's batch, or the store as it is on disk now.
template <typename Function>
auto RegistryKey::Read(Function&& read) const
{
    if (m_pBatch) {
        // An invalid batch, or one for another root, reads as this empty tree, so QueryValue
        // returns nullopt and Exists returns false.
        static const RegistryTree kNoTree;
        const RegistryTree* tree = m_pBatch->ReadTree(m_Root);
        return read(tree ? *tree : kNoTree);  // both lvalues: the batch's tree is not copied
    }
    // Without a batch, every call reloads the file, so two reads in a row may see different
    // versions.
    return read(ReadStore(m_Root));
}

bool RegistryKey::Open(RegistryRoot root, std::string_view path, RegistryBatch* batch)
{
    // The fields are set and m_bOpen made true before Exists, because Exists reads through m_Path
    // and m_pBatch; on failure, Close clears them again.
    Close();
    m_Root = root;
    m_Path = std::string(path);
    m_pBatch = batch;
    m_bOpen = true;
    if (!Exists())
        Close();
    return m_bOpen;
}

bool RegistryKey::Create(RegistryRoot root, std::string_view path, RegistryBatch* batch)
{
    if (Open(root, path, batch))
        return true;
    // The failed Open's Close cleared the path and batch, so they are set again before Change uses
    // them.
    m_Root = root;
    m_Path = std::string(path);
    m_pBatch = batch;
    const bool created = Change([&](RegistryTree& tree) {
        tree.CreateKey(m_Path);
        return true;
    });
    // Reopening confirms that the key now exists; through a batch, it is visible only inside that
    // batch until Commit.
    return created && Open(root, path, batch);
}

void RegistryKey::Close()
{
    m_bOpen = false;
    m_pBatch = nullptr;
    m_Path.clear();
}

std::optional<RegistryValue> RegistryKey::QueryValue(std::string_view name) const
{
    if (!m_bOpen)
        return std::nullopt;
    return Read([&](const RegistryTree& tree) -> std::optional<RegistryValue> {
        const RegistryTreeKey* key = tree.FindKey(m_Path);
        const RegistryValue* value = key ? RegistryTree::FindValue(*key, name) : nullptr;
        if (!value)
            return std::nullopt;
        // A copy is returned because the tree may be the temporary produced by ReadStore.
        return *value;
    });
}

bool RegistryKey::SetValue(std::string_view name, std::uint32_t type, std::string_view data)
{
    return m_bOpen && Change([&](RegistryTree& tree) {
               RegistryTreeKey* key = tree.FindKey(m_Path);
               if (!key)
                   return false;
               RegistryTree::SetValue(*key, name, type, data);
               return true;
           });
}

bool RegistryKey::DeleteValue(std::string_view name)
{
    return m_bOpen && Change([&](RegistryTree& tree) {
               RegistryTreeKey* key = tree.FindKey(m_Path);
               return key && RegistryTree::DeleteValue(*key, name);
           });
}

std::vector<std::string> RegistryKey::SubKeyNames() const
{
    if (!m_bOpen)
        return {};
    return Read([&](const RegistryTree& tree) { return tree.SubKeyNames(m_Path); });
}

std::vector<RegistryValue> RegistryKey::Values() const
{
    if (!m_bOpen)
        return {};
    return Read([&](const RegistryTree& tree) {
        const RegistryTreeKey* key = tree.FindKey(m_Path);
        // The values are copied for the same reason: the tree may not outlive this call.
        return key ? key->values : std::vector<RegistryValue>();
    });
}

// Changes are already committed or held by their batch, so nothing is buffered here; the result
// only reflects whether the key exists now.
bool RegistryKey::Flush() { return m_bOpen && Exists(); }

bool RegistryKey::Exists() const
{
    return Read([&](const RegistryTree& tree) { return tree.FindKey(m_Path) != nullptr; });
}

bool DeleteRegistryKey(RegistryRoot root, std::string_view path)
{
    // This always uses a batch of its own; when DeleteKey finds nothing, no commit happens and the
    // file stays untouched.
    RegistryBatch batch(root);
    RegistryTree* tree = batch.ChangeTree(root);
    return tree && tree->DeleteKey(path) && batch.Commit();
}

std::string RegistryDirectory()
{
    const char* overridden = std::getenv("VELLMOOR_REGISTRY_DIR");
    // A non-empty override wins; a relative value resolves against the current directory through
    // FullPath.
    if (overridden && *overridden)
        return FullPath(overridden);
    return ConfigDir() + "/Mosswick/registry";
}

std::string RegistryFilePath(RegistryRoot root)
{
    // Both roots share one directory; any root other than LocalMachine maps to the current user's
    // file.
    return RegistryDirectory() + (root == RegistryRoot::LocalMachine ? "/HKEY_LOCAL_MACHINE.reg" : "/HKEY_CURRENT_USER.reg");
}

}  // namespace platform::system
