#include "platform/system/UserMessages.h"

#include "platform/system/Diagnostics.h"
#include "platform/system/Paths.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::system {
namespace {

constexpr const char* kSocketSuffix = ".sock";

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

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
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        ReportDiagnostic("FAILED to create the message directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return {};
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        ReportDiagnostic("Refusing the message directory %s: not a private directory of this user\n", dir.c_str());
        return {};
    }
    return dir;
}

bool AcceptsSender(unsigned senderUid, unsigned ownUid) { return senderUid == ownUid; }

UserMessageListener::~UserMessageListener() { Close(); }

bool UserMessageListener::Open()
{
    Close();
    const std::string dir = UserMessageDirectory();
    if (dir.empty())
        return false;
    static std::atomic<unsigned> s_Counter{0};
    const std::string path = dir + "/" + std::to_string(::getpid()) + "-" + std::to_string(s_Counter++) + kSocketSuffix;
    sockaddr_un address{};
    if (!MakeAddress(path, address)) {
        ReportDiagnostic("FAILED to open the message channel: the path %s is too long\n", path.c_str());
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ReportDiagnostic("FAILED to open the message channel: %s\n", std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::unlink(path.c_str());  // a socket of an earlier process that had this pid
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
    m_Fd = -1;
    m_Path.clear();
}

std::optional<std::string> UserMessageListener::Poll()
{
    while (m_Fd >= 0) {
        char name[kMaxUserMessageName + 1];
        iovec part{name, sizeof name};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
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
        if (!sender || !AcceptsSender(sender->uid, ::geteuid())) {
            ReportDiagnostic("Ignored a message from another user (uid %d)\n", sender ? static_cast<int>(sender->uid) : -1);
            continue;
        }
        if ((message.msg_flags & MSG_TRUNC) || size == 0 || static_cast<std::size_t>(size) > kMaxUserMessageName)
            continue;  // not a name any sender of ours writes
        return std::string(name, static_cast<std::size_t>(size));
    }
    return std::nullopt;
}

bool PostUserMessage(std::string_view name)
{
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
    while (fd >= 0) {
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string file = entry->d_name;
        if (!EndsWith(file, kSocketSuffix))
            continue;
        const std::string path = dir + "/" + file;
        sockaddr_un address{};
        if (!MakeAddress(path, address))
            continue;
        const ssize_t sent = ::sendto(fd, name.data(), name.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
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
