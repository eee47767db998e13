/*
 * Tests the per-user message channel. Listeners bind datagram sockets in a directory under
 * XDG_RUNTIME_DIR, and PostUserMessage delivers a name to each of them. The fixture points that
 * variable at a fresh scratch directory, so every test starts with no listeners. The cases cover
 * delivery from this process and from a second one, runtime paths too long for a socket address,
 * socket files left behind by dead listeners, and datagrams that claim another user's credentials.
 */
#include "platform/system/Process.h"
#include "platform/system/UserMessages.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform::system;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

namespace {

class UserMessagesTest : public ::testing::Test {
protected:
    // A short private runtime directory: socket paths are limited to 107 bytes.
    ScratchDir m_Runtime;
    // Declared after m_Runtime, so the directory exists before the variable names it, and the
    // variable is restored before the directory is removed.
    ScopedEnv m_Env{"XDG_RUNTIME_DIR", m_Runtime.Path()};
};

TEST_F(UserMessagesTest, ListenersOfThisUserReceivePostedNames)
{
    // PostUserMessage returns false when no listener received the name, as here before any Open.
    EXPECT_FALSE(PostUserMessage("MosswickReloadRegInfoMessage"));  // nobody listens yet

    UserMessageListener first, second;
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    EXPECT_FALSE(first.Poll());

    EXPECT_TRUE(PostUserMessage("MosswickReloadRegInfoMessage"));
    // The helper's post mode exits 0 only when a listener received the name, so exit code 0 also
    // checks delivery from another process.
    const auto child = SpawnProcess({PLATFORM_SYSTEM_HELPER, {"post", "Another"}, {}});  // from a second process
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitProcess(*child, 30000).exitCode, 0);

    // Each listener gets both names in posting order and then polls empty, so every post reaches
    // every listener exactly once.
    for (UserMessageListener* listener : {&first, &second}) {
        EXPECT_EQ(listener->Poll(), "MosswickReloadRegInfoMessage");
        EXPECT_EQ(listener->Poll(), "Another");
        EXPECT_FALSE(listener->Poll());
    }

    // An empty name, and a name one byte longer than kMaxUserMessageName, are both refused.
    EXPECT_FALSE(PostUserMessage(""));
    EXPECT_FALSE(PostUserMessage(std::string(kMaxUserMessageName + 1, 'x')));
}

TEST_F(UserMessagesTest, DeepRuntimeDirectoriesStillWork)
{
    // Longer than a socket address can hold.
    const std::string deep = m_Runtime.Path() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    // The scratch path plus 122 more characters, plus the socket's own name, is more than the 107
    // bytes a socket address holds. Open and PostUserMessage must still succeed with it.
    std::filesystem::create_directories(deep);
    ScopedEnv env("XDG_RUNTIME_DIR", deep);
    UserMessageListener listener;
    ASSERT_TRUE(listener.Open());
    EXPECT_TRUE(PostUserMessage("Deep"));
    EXPECT_EQ(listener.Poll(), "Deep");
    listener.Close();
    // Close removes the listener's socket file, so the message directory is left empty.
    EXPECT_TRUE(std::filesystem::is_empty(deep + "/vellmoor-messages"));
}

TEST_F(UserMessagesTest, SocketsOfDeadListenersAreRemoved)
{
    UserMessageListener listener;
    ASSERT_TRUE(listener.Open());
    // A socket file nobody is bound to any more, as a crashed listener leaves it.
    const std::string stale = UserMessageDirectory() + "/999999-0.sock";
    {
        // Binding and then closing without unlinking leaves a socket file that nothing receives
        // on.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, stale.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // The post still succeeds through the live listener, and it deletes the stale file it could
    // not deliver to.
    EXPECT_TRUE(PostUserMessage("Ping"));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(listener.Poll(), "Ping");
}

TEST_F(UserMessagesTest, MessagesOfOtherUsersAreIgnored)
{
    // AcceptsSender(sender uid, own uid) accepts only equal uids; uid 0 gets no exception.
    EXPECT_TRUE(AcceptsSender(1000, 1000));
    EXPECT_FALSE(AcceptsSender(0, 1000));
    EXPECT_FALSE(AcceptsSender(1001, 1000));

    // Only a privileged process may put a uid other than its own into SCM_CREDENTIALS.
    if (::geteuid() != 0)
        GTEST_SKIP() << "claiming another user's credentials needs the superuser";

    UserMessageListener listener;
    ASSERT_TRUE(listener.Open());
    // Send with explicit credentials of another user, as the superuser may.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool sent = false;
    // The forged datagram goes to every socket in the directory, which includes the listener's;
    // sent records whether any send succeeded.
    for (const auto& entry : std::filesystem::directory_iterator(UserMessageDirectory())) {
        std::strcpy(address.sun_path, entry.path().c_str());
        const char name[] = "Forged";
        iovec part{const_cast<char*>(name), sizeof name - 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        msghdr message{};
        message.msg_name = &address;
        message.msg_namelen = sizeof address;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_CREDENTIALS;
        header->cmsg_len = CMSG_LEN(sizeof(ucred));
        // The pid must be the sender's own; uid and gid 12345 are the foreign identity.
        const ucred other{::getpid(), 12345, 12345};
        std::memcpy(CMSG_DATA(header), &other, sizeof other);
        sent = ::sendmsg(fd, &message, 0) > 0;
    }
    ::close(fd);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(PostUserMessage("Genuine"));
    EXPECT_EQ(listener.Poll(), "Genuine");  // the forged one was dropped on the way
    EXPECT_FALSE(listener.Poll());
}

}  // namespace
