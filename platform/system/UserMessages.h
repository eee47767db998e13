#pragma once
// Named messages between the programs of one user, standing in for registered window messages
// (the settings-reload message "MosswickReloadRegInfoMessage", the outside manager's events).
//
// Every listener binds a datagram socket in a private directory of the user's runtime directory
// ($XDG_RUNTIME_DIR/vellmoor-messages, mode 0700); a sender posts the name to every listener there.
// The directory already keeps other users out; in addition a listener reads each sender's
// credentials (SO_PASSCRED) and drops a message that does not come from its own user.

#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

inline constexpr std::size_t kMaxUserMessageName = 255;

class UserMessageListener {
public:
    UserMessageListener() = default;
    ~UserMessageListener();
    UserMessageListener(const UserMessageListener&) = delete;
    UserMessageListener& operator=(const UserMessageListener&) = delete;

    // Binds the listener's socket. False (with a diagnostic) when the channel cannot be set up.
    bool Open();
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }

    // The next message name from a process of this user, without waiting; nullopt when none is
    // queued. Messages of other users are dropped on the way.
    std::optional<std::string> Poll();

    // For callers that wait in poll() together with other descriptors.
    int FileDescriptor() const { return m_Fd; }

private:
    int m_Fd = -1;
    std::string m_Path;
};

// Posts the message to every listener of this user. True when at least one listener received it.
// Sockets left behind by listeners that died are removed on the way.
bool PostUserMessage(std::string_view name);

// Whether a message whose sender has the given user id is accepted by a listener of ownUid.
bool AcceptsSender(unsigned senderUid, unsigned ownUid);

// The directory holding the listeners' sockets; empty when it cannot be made private.
std::string UserMessageDirectory();

}  // namespace platform::system
