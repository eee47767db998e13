/*
 * Passes short named messages between processes of the same user through datagram Unix sockets in
 * a private per-user directory under the runtime directory. A listener binds its own socket file
 * there and drains it with Poll. PostUserMessage sends the name to every socket file it finds and
 * removes those that nobody is bound to. The kernel attaches sender credentials to each datagram,
 * and Poll drops those not from this effective user. SocketAddress builds each address, falling
 * back to a /proc path for long directories.
 */
#include "platform/system/UserMessages.h"

#include "platform/system/Diagnostics.h"
#include "platform/system/Paths.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::system {
namespace {

constexpr const char* kSocketSuffix = ".sock";

// The socket address of a file in the directory. A path longer than a socket address holds (deep
// runtime directories) is reached through the directory's descriptor in /proc/self/fd instead.
class SocketAddress {
public:
    // The directory descriptor stays open for the object's lifetime, so the /proc path still
    // resolves during bind or sendto. If the directory cannot be opened, or even that path is too
    // long, the address stays invalid.
    SocketAddress(const std::string& dir, const std::string& file)
    {
        std::memset(&m_Address, 0, sizeof m_Address);
        m_Address.sun_family = AF_UNIX;
        std::string path = dir + "/" + file;
        // The path must also leave room for the terminating null, hence >=.
        if (path.size() >= sizeof m_Address.sun_path) {
            m_DirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_DirFd < 0)
                return;
            path = "/proc/self/fd/" + std::to_string(m_DirFd) + "/" + file;
            if (path.size() >= sizeof m_Address.sun_path)
                return;
        }
        std::memcpy(m_Address.sun_path, path.c_str(), path.size() + 1);
        m_bValid = true;
    }
    ~SocketAddress()
    {
        if (m_DirFd >= 0)
            ::close(m_DirFd);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool IsValid() const { return m_bValid; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_Address); }
    socklen_t Size() const { return sizeof m_Address; }

private:
    sockaddr_un m_Address{};
    int m_DirFd = -1;
    bool m_bValid = false;
};

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string UserMessageDirectory()
{
    const std::string runtime = RuntimeDir();
    if (runtime.empty())
        return {};
    const std::string dir = runtime + "/vellmoor-messages";
    // An existing directory is accepted here and checked below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        ReportDiagnostic("FAILED to create the message directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return {};
    }
    struct stat info {};
    // lstat refuses a symlink in the directory's place. The directory must belong to the effective
    // user and grant no group or other permissions.
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        ReportDiagnostic("Refusing the message directory %s: not a private directory of this user\n", dir.c_str());
        return {};
    }
    return dir;
}

// Only the listener's own effective user is accepted; uid 0 gets no exception.
bool AcceptsSender(unsigned senderUid, unsigned ownUid) { return senderUid == ownUid; }

UserMessageListener::~UserMessageListener() { Close(); }

bool UserMessageListener::Open()
{
    Close();
    const std::string dir = UserMessageDirectory();
    if (dir.empty())
        return false;
    // The counter keeps names unique among several listeners in one process, e.g. "1234-0.sock"
    // and "1234-1.sock".
    static std::atomic<unsigned> s_Counter{0};
    const std::string file = std::to_string(::getpid()) + "-" + std::to_string(s_Counter++) + kSocketSuffix;
    const std::string path = dir + "/" + file;
    const SocketAddress address(dir, file);
    if (!address.IsValid()) {
        ReportDiagnostic("FAILED to open the message channel %s: no usable socket address\n", path.c_str());
        return false;
    }
    // The socket is non-blocking, so Poll can drain the queue without waiting.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ReportDiagnostic("FAILED to open the message channel: %s\n", std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::unlink(path.c_str());  // a socket of an earlier process that had this pid
    // SO_PASSCRED makes the kernel attach the sender's credentials to every received datagram,
    // which Poll requires.
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd, address.Get(), address.Size()) != 0) {
        ReportDiagnostic("FAILED to open the message channel %s: %s\n", path.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    m_Path = path;
    return true;
}

void UserMessageListener::Close()
{
    if (m_Fd < 0)
        return;
    ::close(m_Fd);
    ::unlink(m_Path.c_str());
    // Resetting the descriptor means a second Close, or the destructor after Close, does nothing.
    m_Fd = -1;
    m_Path.clear();
}

std::optional<std::string> UserMessageListener::Poll()
{
    while (m_Fd >= 0) {
        // The buffer is one byte longer than the longest accepted name, so an over-long datagram
        // is seen and dropped instead of read as a shortened name.
        char name[kMaxUserMessageName + 1];
        iovec part{name, sizeof name};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // Each pass takes one datagram; rejected datagrams are skipped and the loop reads the next
        // one.
        const ssize_t size = ::recvmsg(m_Fd, &message, MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;  // EAGAIN: nothing queued
        }
        const ucred* sender = nullptr;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
                header->cmsg_len == CMSG_LEN(sizeof(ucred)))
                sender = reinterpret_cast<const ucred*>(CMSG_DATA(header));
        // A datagram without credentials is rejected like one from another user.
        if (!sender || !AcceptsSender(sender->uid, ::geteuid())) {
            ReportDiagnostic("Ignored a message from another user (uid %d)\n", sender ? static_cast<int>(sender->uid) : -1);
            continue;
        }
        // Empty, truncated and over-long datagrams are discarded without a diagnostic.
        if ((message.msg_flags & MSG_TRUNC) || size == 0 || static_cast<std::size_t>(size) > kMaxUserMessageName)
            continue;  // not a name any sender of ours writes
        return std::string(name, static_cast<std::size_t>(size));
    }
    return std::nullopt;
}

bool PostUserMessage(std::string_view name)
{
    // Names are held to the same bound that Poll enforces.
    if (name.empty() || name.size() > kMaxUserMessageName)
        return false;
    const std::string dir = UserMessageDirectory();
    if (dir.empty())
        return false;
    DIR* listing = ::opendir(dir.c_str());
    if (!listing)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool received = false;
    // If the socket could not be created, the loop is skipped and false is returned.
    while (fd >= 0) {
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string file = entry->d_name;
        if (!EndsWith(file, kSocketSuffix))
            continue;
        const std::string path = dir + "/" + file;
        const SocketAddress address(dir, file);
        if (!address.IsValid())
            continue;
        // With MSG_DONTWAIT, a listener whose queue is full misses this message instead of
        // blocking the sender; MSG_NOSIGNAL suppresses SIGPIPE.
        const ssize_t sent = ::sendto(fd, name.data(), name.size(), MSG_DONTWAIT | MSG_NOSIGNAL, address.Get(), address.Size());
        // The result becomes true once any listener takes the whole name. Failures other than
        // ECONNREFUSED leave the socket file in place.
        if (sent == static_cast<ssize_t>(name.size()))
            received = true;
        else if (errno == ECONNREFUSED)
            ::unlink(path.c_str());  // nobody is bound any more: the listener died
    }
    if (fd >= 0)
        ::close(fd);
    ::closedir(listing);
    return received;
}

}  // namespace platform::system
