/*
 * Tests the registry, string and timing utilities in DXUtil against a real key under the current
 * user. Registry reads must reject values of the wrong type by falling back to the default, and
 * string reads and conversions must stay within the given sizes and always end with a terminator.
 * Timer's stopwatch freezes while stopped and advances in fixed steps, and RandomInt keeps to its
 * bounds.
 */
#include "Foundation/DXUtilSystem.h"

#include "platform/system/CrtRand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using platform::system::RegistryKey;
using platform::system::RegistryRoot;

TEST(DXUtilSystemTest, RegistryReadsCheckTheTypeAndStayInsideTheBuffer)
{
    RegistryKey key;
    ASSERT_TRUE(key.Create(RegistryRoot::CurrentUser, "Software\\DXUtilTest"));
    ASSERT_EQ(DXUtil::WriteRegString(key, "Name", "Harbour"), S_OK);
    ASSERT_EQ(DXUtil::WriteRegInt(key, "Count", 42), S_OK);
    const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(DXUtil::WriteRegGuid(key, "Id", guid), S_OK);

    char text[8];
    // Filling with 'x' makes any byte the read touches visible.
    std::memset(text, 'x', sizeof text);
    DXUtil::ReadRegString(key, "Name", text, sizeof text, "none");
    EXPECT_STREQ(text, "Harbour");

    struct Case {
        const char* name;
        size_t size;
        const char* defaultValue;
        const char* expected;
    } cases[] = {
        {"Count", 8, "dflt", "dflt"},                                  // a DWORD is not text
        {"Missing", 8, "a default far longer than the buffer", "a defau"},
        {"Missing", 4, "\xD0\x96\xD0\x96", "\xD0\x96"},                // never half a UTF-8 character
        {"Name", 5, "x", "Harb"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        // buffer holds 16 bytes while the read is told c.size, so buffer[c.size] is still inside
        // the array and shows whether anything was written past the limit. For example, size 5
        // over "Harbour" leaves four characters and a terminator at index 4, and index 5 stays
        // 'x'.
        DXUtil::ReadRegString(key, c.name, buffer, c.size, c.defaultValue);
        EXPECT_EQ(std::string(buffer), c.expected) << c.name;
        EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
    }

    DWORD count = 0;
    // A string value is the wrong type, so the default 7 is stored.
    DXUtil::ReadRegInt(key, "Name", &count, 7);
    EXPECT_EQ(count, 7u) << "text is not a DWORD";
    DXUtil::ReadRegInt(key, "Count", &count, 7);
    EXPECT_EQ(count, 42u);
    GUID read{};
    DXUtil::ReadRegGuid(key, "Id", &read, GUID{});
    EXPECT_EQ(std::memcmp(&read, &guid, sizeof guid), 0);
    // A DWORD is not a GUID, so the default all-zero GUID is read back.
    DXUtil::ReadRegGuid(key, "Count", &read, GUID{});
    EXPECT_EQ(read.Data1, 0u);
}

TEST(DXUtilSystemTest, ConversionsAreBoundedAndTerminated)
{
    char16_t wide[4];
    // Room for 4 char16_t holds three characters and a terminator.
    DXUtil::AnsiToWide(wide, "\xD0\x9C\xD0\xBE\xD1\x80\xD0\xB5", 4);  // "Море"
    EXPECT_EQ(std::u16string(wide), u"Мор");
    char narrow[6];
    // The expected result is 4 bytes. The next two-byte character plus a terminator would need 7,
    // which is more than the 6 available.
    DXUtil::WideToAnsi(narrow, u"Море", sizeof narrow);
    EXPECT_STREQ(narrow, "\xD0\x9C\xD0\xBE");
    char copy[4];
    DXUtil::CopyAnsi(copy, "lighthouse", sizeof copy);
    EXPECT_STREQ(copy, "lig");
    // Only checks that a null destination returns without crashing.
    DXUtil::CopyAnsi(nullptr, "x", 4);
}

TEST(DXUtilSystemTest, StopwatchHoldsStillWhileStoppedAndAdvancesByTenths)
{
    DXUtil::Timer(DXUtil::TIMER_RESET);
    DXUtil::Timer(DXUtil::TIMER_STOP);
    const float stopped = DXUtil::Timer(DXUtil::TIMER_GETAPPTIME);
    EXPECT_EQ(DXUtil::Timer(DXUtil::TIMER_GETAPPTIME), stopped);
    DXUtil::Timer(DXUtil::TIMER_ADVANCE);
    DXUtil::Timer(DXUtil::TIMER_ADVANCE);
    // Two advances while stopped move the time by 0.2 in total.
    EXPECT_NEAR(DXUtil::Timer(DXUtil::TIMER_GETAPPTIME) - stopped, 0.2f, 1e-4f);
    DXUtil::Timer(DXUtil::TIMER_START);
    EXPECT_GE(DXUtil::Timer(DXUtil::TIMER_GETAPPTIME), stopped);
    // An unknown command returns -1.
    EXPECT_EQ(DXUtil::Timer(99), -1.0f);
}

TEST(DXUtilSystemTest, RandomIntStaysInItsRange)
{
    // The fixed seed makes the 200 draws repeatable. RandomInt(3, 3) and the range checks show
    // that both bounds are inclusive.
    platform::system::CrtSrand(7);
    EXPECT_EQ(RandomInt(3, 3), 3);
    for (int i = 0; i < 200; ++i) {
        const int v = RandomInt(-2, 5);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 5);
    }
}

}  // namespace
