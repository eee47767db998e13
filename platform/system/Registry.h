#pragma once
// The registry stand-in: a per-user store of keys and typed values in
// $VELLMOOR_REGISTRY_DIR, else $XDG_CONFIG_HOME/Mosswick/registry/, one file per root.
// Implemented: the two roots HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (the 32- and 64-bit views are
//   one), keys and value names without regard to case (the case first written is kept), values with
//   their type and exact bytes, create/open/delete keys, query/set/delete/enumerate values.
// Not implemented: security descriptors, change notification, volatile keys, per-key size limits.
//
// Every write is atomic and durable: the whole store is written to a temporary file, synced, renamed
// over the old one and the directory synced, all under an exclusive lock on "<file>.lock", so a
// second process never loses a change and a killed writer leaves the old or the new file. Readers
// need no lock. A store file that does not parse is reported, read as empty, and set aside as
// "<file>.corrupt" before anything new is written, so what it held can still be recovered.

#include "platform/system/RegistryTree.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {

enum class RegistryRoot { LocalMachine, CurrentUser };

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

// Several changes to one root that reach the store together or not at all (the settings tree is
// saved as one). Other writers wait from construction until Commit or destruction, so keep it short,
// and make no change to the same root outside the batch meanwhile: it would wait for the batch.
class RegistryBatch {
public:
    explicit RegistryBatch(RegistryRoot root);
    ~RegistryBatch();  // drops uncommitted changes
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // False when the store could not be locked or read; every change through it then fails.
    bool IsValid() const;
    // Writes the changes made so far (nothing when there are none). False when the write failed.
    bool Commit();

private:
    friend class RegistryKey;
    friend bool DeleteRegistryKey(RegistryRoot root, std::string_view path);

    // Null when the batch is not valid or belongs to another root. ChangeTree marks it for writing.
    const RegistryTree* ReadTree(RegistryRoot root) const;
    RegistryTree* ChangeTree(RegistryRoot root);

    struct State;
    std::unique_ptr<State> m_State;
};

// An open key. Closing is implicit (the handle holds no system resource), so a key is released on
// every path out of a function.
class RegistryKey {
public:
    // Opens an existing key; false when there is none. With a batch, reads and changes go through it.
    bool Open(RegistryRoot root, std::string_view path, RegistryBatch* batch = nullptr);
    // Opens the key, creating it and its missing parents.
    bool Create(RegistryRoot root, std::string_view path, RegistryBatch* batch = nullptr);
    void Close();
    bool IsOpen() const { return m_bOpen; }

    // Type and exact data; nullopt when the value or the key no longer exists.
    std::optional<RegistryValue> QueryValue(std::string_view name) const;
    // False when the key was deleted meanwhile or the store could not be written.
    bool SetValue(std::string_view name, std::uint32_t type, std::string_view data);
    bool DeleteValue(std::string_view name);
    std::vector<std::string> SubKeyNames() const;
    std::vector<RegistryValue> Values() const;
    // Every change is durable once made; true while the key is open and exists.
    bool Flush();

private:
    bool Exists() const;
    template <typename Function>
    bool Change(Function&& change) const;
    template <typename Function>
    auto Read(Function&& read) const;

    RegistryRoot m_Root = RegistryRoot::CurrentUser;
    std::string m_Path;
    RegistryBatch* m_pBatch = nullptr;
    bool m_bOpen = false;
};

// Removes the key with all its sub-keys and values. False when it does not exist.
bool DeleteRegistryKey(RegistryRoot root, std::string_view path);

std::string RegistryDirectory();
std::string RegistryFilePath(RegistryRoot root);

}  // namespace platform::system
