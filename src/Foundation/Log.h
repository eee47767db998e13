#pragma once
// The global log of both programs: every line starts with the local time of day; the text is kept
// in memory and, once a file is open, written and flushed to it at once. A write budget can hold
// later writes back, keeping only the last ten.
//
// Every operation here is safe to call from any thread: worker threads (streaming sound, HTTP
// callbacks) log too.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CLog {
public:
    constexpr CLog() = default;

    virtual bool Write(std::string_view text) = 0;
    virtual bool Close() { return true; }
    virtual std::string GetText() { return {}; }
    virtual std::string GetFileName();

    bool IsAtLineStart() const { return m_bAtLineStart; }
    bool IsFileOpen() const { return m_bFileOpen; }

protected:
    // Not virtual: the logs are globals that live as long as the program.
    ~CLog() = default;

    friend bool LogWriteStamped(CLog& log, std::string_view message);

    bool m_bAtLineStart = true;
    bool m_bFileOpen = false;
    std::string m_FileName;
    // Keeps stamping and writing of one message together, so messages of several threads never
    // interleave inside a line and the at-line-start flag stays consistent.
    std::mutex m_MessageMutex;
};

class CLogFile : public CLog {
public:
    constexpr CLogFile() = default;
    ~CLogFile();

    bool Write(std::string_view text) override;
    bool Close() override;
    std::string GetText() override;
    std::string GetFileName() override;

    // Bytes ever written to the text in memory: a position that stays valid when the oldest text is
    // dropped. A mark taken here and read with TextSince gives what was logged in between.
    std::size_t Position();
    // The text written since `position`. When part of it was already dropped (memory keeps the newest
    // text only) that part is missing and the result starts at the oldest line still held.
    std::string TextSince(std::size_t position);
    virtual void SetLineLimit(int limit);

    // Opens the log's file with the C library's mode ("w+" in the renderer). Earlier text stays in
    // memory only. A second Open closes the first file.
    bool Open(const std::string& path, const char* mode);

    static constexpr const char* kLimitWarning = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
    static constexpr int kHeldBackLimit = 10;

private:
    void AppendOut(std::string_view text);  // caller holds m_Mutex

    std::mutex m_Mutex;
    std::FILE* m_pFile = nullptr;
    std::string m_Text;
    std::size_t m_Dropped = 0;  // bytes cut from the front of m_Text
    int m_LineLimit = -1;
    std::vector<std::string> m_HeldBack;  // oldest first, at most kHeldBackLimit
};

class CExternLog : public CLogFile {
public:
    constexpr explicit CExternLog(CLog* target) : m_pTarget(target) {}

    // Writes the text to the target through the log call, as it stands (not as a format).
    void Forward(std::string_view text);

private:
    CLog* m_pTarget;
};

extern CExternLog g_ExternLog;
extern CLogFile g_Log;

// Formats printf-style (the message is cut at kLogMessageLimit characters), adds the time stamps
// and writes the result to the log. Returns what the log's Write returns.
bool LogPrintf(CLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Stamps and writes one already formatted message.
bool LogWriteStamped(CLog& log, std::string_view message);

// Inserts the stamp "%02u:%02u:%02u:%04u - " at the start (when at a line start) and after every
// newline that is not the last character. Returns whether the text ends with a newline.
bool AddLogTimeStamps(bool atLineStart, std::string& text);

inline constexpr std::size_t kLogMessageLimit = 14997;

// Formats into the next of a ring of ten buffers, so a result stays valid for ten further calls.
const char* FormatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));
