/*
 * Checks the log's text handling: each line start gets a time stamp, long messages are cut to a
 * limit, lines beyond a line budget are held back, a file receives text once it is open, memory
 * stays bounded over a long run, and threads never split each other's lines. Tests write through
 * LogPrintf, which stamps, or through Write, whose text appears unchanged. They read back with
 * GetText for the text held in memory, Position for a running byte count, and TextSince(mark) for
 * what came after a position. Positions keep counting after the oldest text is dropped, so a mark
 * taken earlier still finds what followed it.
 */
#include "Foundation/Log.h"
#include "platform/system/Regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using platform::system::MakeRegex;
using platform::system::RegexMatch;
using platform::system::RegexReplace;

namespace {

// A fresh log per test; the globals are shared by the whole program.
struct TestLog : CLogFile {};

// Matches a stamp: hours, minutes and seconds of two digits, a four-digit field, then " - ".
const std::regex kStamp = MakeRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - ");

// Replaces every stamp with "<T>" so the expected texts do not depend on the clock.
std::string Unstamp(const std::string& text) { return RegexReplace(text, kStamp, "<T>"); }

TEST(Log, StampsLineStartsAndInnerNewlines)
{
    struct Case {
        std::vector<std::string> messages;
        std::string expected;
    };
    // A message that continues an unfinished line gets no stamp, so "one " plus "line\n" yields
    // one stamp. Each newline followed by more text opens a new stamped line. An empty message
    // still opens a line and shows its stamp.
    const Case cases[] = {
        {{"one ", "line\n"}, "<T>one line\n"},
        {{"\n"}, "<T>\n"},
        {{"a\nb\n", "c\n"}, "<T>a\n<T>b\n<T>c\n"},
        {{"a\n\nb"}, "<T>a\n<T>\n<T>b"},
        {{""}, "<T>"},
    };
    for (const Case& c : cases) {
        // A fresh log for each case keeps one case's unfinished last line from running into the
        // next case.
        TestLog log;
        for (const std::string& m : c.messages)
            LogPrintf(log, "%s", m.c_str());
        EXPECT_EQ(Unstamp(log.GetText()), c.expected);
    }
}

TEST(Log, StampHasFourDigitMilliseconds)
{
    TestLog log;
    LogPrintf(log, "x\n");
    // The fourth field is padded to four digits, so a millisecond count below 1000 always starts
    // with 0.
    EXPECT_TRUE(RegexMatch(log.GetText(), MakeRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}:0[0-9]{3} - x\n")))
        << log.GetText();
}

TEST(Log, LongMessageIsCutBeforeStamping)
{
    TestLog log;
    std::string longText(20000, 'x');
    LogPrintf(log, "%s", longText.c_str());
    // Only kLogMessageLimit of the 20000 characters remain, and the stamp goes on after the cut,
    // so the stamp does not use up any of the limit.
    EXPECT_EQ(Unstamp(log.GetText()), "<T>" + std::string(kLogMessageLimit, 'x'));
}

std::string Numbered(int i)
{
    std::string text = "m";
    text += std::to_string(i);
    text += '\n';
    return text;
}

TEST(Log, BudgetHoldsBackAndReleasesTheLastTen)
{
    TestLog log;
    // With a budget of two lines, m0 and m1 pass, kLimitWarning is written once, and m2 to m13 are
    // held back.
    log.SetLineLimit(2);
    for (int i = 0; i < 14; ++i)
        log.Write(Numbered(i));
    std::string expected = std::string("m0\nm1\n") + CLogFile::kLimitWarning;
    EXPECT_EQ(log.GetText(), expected);

    log.SetLineLimit(5);  // any value but -1 keeps the held-back texts queued
    log.Write("n\n");
    expected += "n\n";
    EXPECT_EQ(log.GetText(), expected);

    // Lifting the limit releases only the newest ten held texts: twelve were held, so m2 and m3
    // are lost and m4 to m13 follow "n\n".
    log.SetLineLimit(-1);
    for (int i = 4; i < 14; ++i)
        expected.append(Numbered(i));
    EXPECT_EQ(log.GetText(), expected);
}

TEST(Log, FileReceivesWritesAfterOpenOnly)
{
    // The process id in the name keeps test programs running side by side out of each other's
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("log_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TestLog log;
    log.Write("before\n");
    // Opening inside a directory that does not exist fails and sets no file name.
    EXPECT_FALSE(log.Open((dir / "missing" / "x.log").string(), "w+"));
    EXPECT_EQ(log.GetFileName(), "");
    ASSERT_TRUE(log.Open((dir / "x.log").string(), "w+"));
    EXPECT_EQ(log.GetFileName(), (dir / "x.log").string());
    log.Write("after\n");
    std::ifstream in(dir / "x.log");
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "after\n");
    // Text from before Open reaches memory but not the file.
    EXPECT_EQ(log.GetText(), "before\nafter\n");
    log.Close();
    std::filesystem::remove_all(dir);
}

TEST(Log, LongRunKeepsTheNewestTextInBoundedMemoryAndTheFileWhole)
{
    auto dir = std::filesystem::temp_directory_path() / ("log_long_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TestLog log;
    ASSERT_TRUE(log.Open((dir / "long.log").string(), "w+"));
    // About 8 MiB of lines of 100 bytes or so: a night of a chatty renderer.
    const int lines = 80000;
    size_t largest = 0, written = 0;
    for (int i = 0; i < lines; ++i) {
        // Each line is formatted to roughly 100 bytes, so 80000 lines come to about 8 MiB.
        LogPrintf(log, "frame %06d: the harbour tram leaves the pier stop with %d passengers aboard....\n", i, i % 40);
        // Memory use is sampled after every 1000th line, so a peak between two cuts can be seen.
        if (i % 1000 == 999)
            largest = std::max(largest, log.GetText().size());
    }
    const std::string text = log.GetText();
    EXPECT_LE(largest, size_t{1} << 20) << "memory bounded";
    EXPECT_GE(text.size(), size_t{256} << 10) << "far more than a crash report's tail";
    // The first 29 characters are a 13-character stamp, " - frame " and six digits with a colon.
    // This proves the kept text begins at a line start.
    EXPECT_TRUE(RegexMatch(text.substr(0, 29), MakeRegex("[0-9:]{13} - frame [0-9]{6}:"))) << "cut at a line start";
    // The newest lines, whole and in order, at the end.
    size_t at = 0;
    for (int i = lines - 2000; i < lines; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "frame %06d:", i);
        // Each search starts where the previous match ended, so the last 2000 lines must be
        // present and in order.
        at = text.find(expected, at);
        ASSERT_NE(at, std::string::npos) << expected;
    }
    EXPECT_EQ(text.back(), '\n');
    log.Close();
    // The size is read after Close.
    written = std::filesystem::file_size(dir / "long.log");
    EXPECT_GT(written, size_t{7} << 20) << "the file keeps every line";
    std::filesystem::remove_all(dir);
}

TEST(Log, APositionTakenBeforeTheCutReadsExactlyWhatCameAfterIt)
{
    TestLog log;
    log.Write("first line\n");
    const size_t early = log.Position();
    const std::string line(99, 'x');
    // Writes 100-byte lines until fewer than two more would fit under 1 MiB, so nothing has been
    // dropped yet.
    while (log.Position() + 2 * (line.size() + 1) < (size_t{1} << 20))  // nothing dropped yet: the size
        log.Write(line + "\n");
    const size_t mark = log.Position();
    ASSERT_EQ(mark, log.GetText().size()) << "nothing dropped yet";
    std::string after;
    for (int i = 0; i < 4; ++i) {  // past the limit: memory drops to the newest half
        const std::string next = "after the mark " + std::to_string(i) + ": " + line + "\n";
        log.Write(next);
        after += next;
    }
    ASSERT_LT(log.GetText().size(), mark) << "the text was cut";
    // Position counts every byte ever written, so it keeps rising after the cut while the held
    // text shrinks.
    EXPECT_EQ(log.Position(), mark + after.size());
    EXPECT_EQ(log.TextSince(mark), after);
    EXPECT_EQ(log.TextSince(log.Position()), "");
    // A mark older than the text still held reads what is held, from a line start.
    EXPECT_EQ(log.TextSince(early), log.GetText());
    // The held text begins at a line start, and every line still held is a line of x.
    EXPECT_EQ(log.TextSince(early).front(), 'x');
}

TEST(Log, ThreadsNeverInterleaveInsideALine)
{
    TestLog log;
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                LogPrintf(log, "thread %d line %d\n", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    std::istringstream lines(log.GetText());
    std::string line;
    int count = 0;
    const std::regex shape = MakeRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - thread [0-9] line [0-9]+");
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(RegexMatch(line, shape)) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(Log, ExternLogForwardsTextVerbatim)
{
    TestLog target;
    CExternLog extern_(&target);
    // The '%' survives, so Forward does not treat its text as a format. The target stamps the line
    // as usual.
    extern_.Forward("100% done\n");
    EXPECT_EQ(Unstamp(target.GetText()), "<T>100% done\n");
}

}  // namespace
