#include "Foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "platform/system/LocalTime.h"
#include "platform/system/Paths.h"

// Constant initialisation: the logs are usable from any other static initialiser, whatever the
// order in which translation units start. Clang (up to 16) cannot evaluate libstdc++ 12's
// std::string constructor at compile time; its builds (the fuzz programs) initialise the logs
// dynamically, which holds as long as no static initialiser logs.
#if defined(__clang__)
#define VELLMOOR_LOG_CONSTINIT
#else
#define VELLMOOR_LOG_CONSTINIT constinit
#endif
VELLMOOR_LOG_CONSTINIT CExternLog g_ExternLog(&g_Log);
VELLMOOR_LOG_CONSTINIT CLogFile g_Log;

namespace {

// Text kept in memory: far more than a crash report's tail (16 KiB) or a screenful of log.
constexpr std::size_t kLogMemoryLimit = std::size_t{1} << 20;

std::string FormatMessage(const char* format, va_list args)
{
    char buffer[kLogMessageLimit + 1];
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0)
        return {};
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), kLogMessageLimit));
}

std::string Stamp(const platform::system::TimeOfDay& time)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u:%04u - ", time.hour, time.minute, time.second,
                  time.millisecond);
    return stamp;
}

}  // namespace

std::string CLog::GetFileName()
{
    std::lock_guard lock(m_MessageMutex);
    return m_FileName;
}

bool AddLogTimeStamps(bool atLineStart, std::string& text)
{
    const std::string stamp = Stamp(platform::system::LocalTimeOfDay());
    std::string out;
    out.reserve(text.size() + stamp.size() * 2);
    if (atLineStart)
        out += stamp;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            out += stamp;
    }
    const bool endsWithNewline = !text.empty() && text.back() == '\n';
    text = std::move(out);
    return endsWithNewline;
}

bool LogWriteStamped(CLog& log, std::string_view message)
{
    std::lock_guard lock(log.m_MessageMutex);
    std::string text(message);
    log.m_bAtLineStart = AddLogTimeStamps(log.m_bAtLineStart, text);
    return log.Write(text);
}

bool LogPrintf(CLog& log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = FormatMessage(format, args);
    va_end(args);
    return LogWriteStamped(log, message);
}

const char* FormatTemp(const char* format, ...)
{
    // One ring per thread: no locking, and a result stays valid for ten further calls on its thread.
    struct Ring {
        char buffers[10][15000];
        int next = 0;
    };
    thread_local std::unique_ptr<Ring> ring;
    if (!ring)
        ring = std::make_unique<Ring>();
    char* buffer = ring->buffers[ring->next];
    ring->next = (ring->next + 1) % 10;
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, kLogMessageLimit + 1, format, args);
    va_end(args);
    if (length < 0)
        buffer[0] = '\0';
    return buffer;
}

CLogFile::~CLogFile()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

void CLogFile::AppendOut(std::string_view text)
{
    m_Text.append(text);
    // A renderer left running for days logs for days: memory keeps the newest lines only (the file
    // keeps them all). Halving at once makes the cut rare; it falls on a line start.
    if (m_Text.size() > kLogMemoryLimit) {
        const std::size_t cut = m_Text.find('\n', m_Text.size() - kLogMemoryLimit / 2);
        const std::size_t dropped = cut == std::string::npos ? m_Text.size() - kLogMemoryLimit / 2 : cut + 1;
        m_Text.erase(0, dropped);
        m_Dropped += dropped;
    }
    if (m_pFile) {
        std::fwrite(text.data(), 1, text.size(), m_pFile);
        std::fflush(m_pFile);
    }
}

bool CLogFile::Write(std::string_view text)
{
    std::lock_guard lock(m_Mutex);
    if (m_LineLimit != 0) {
        AppendOut(text);
        if (m_LineLimit > 0 && --m_LineLimit == 0)
            AppendOut(kLimitWarning);
    } else {
        if (m_HeldBack.size() >= static_cast<std::size_t>(kHeldBackLimit))
            m_HeldBack.erase(m_HeldBack.begin());
        m_HeldBack.emplace_back(text);
    }
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard lock(m_Mutex);
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_bFileOpen = false;
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard lock(m_Mutex);
    return m_Text;
}

std::size_t CLogFile::Position()
{
    std::lock_guard lock(m_Mutex);
    return m_Dropped + m_Text.size();
}

std::string CLogFile::TextSince(std::size_t position)
{
    std::lock_guard lock(m_Mutex);
    const std::size_t from = position > m_Dropped ? position - m_Dropped : 0;
    return from < m_Text.size() ? m_Text.substr(from) : std::string();
}

std::string CLogFile::GetFileName()
{
    std::lock_guard lock(m_Mutex);
    return m_FileName;
}

void CLogFile::SetLineLimit(int limit)
{
    std::lock_guard lock(m_Mutex);
    m_LineLimit = limit;
    if (limit == -1) {
        for (const std::string& text : m_HeldBack)
            AppendOut(text);
        m_HeldBack.clear();
    }
}

bool CLogFile::Open(const std::string& path, const char* mode)
{
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file)
        return false;
    std::string full = platform::system::FullPath(path);
    std::lock_guard lock(m_Mutex);
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = file;
    m_bFileOpen = true;
    m_FileName = full.empty() ? path : full;
    return true;
}

void CExternLog::Forward(std::string_view text)
{
    if (m_pTarget)
        LogPrintf(*m_pTarget, "%.*s", static_cast<int>(text.size()), text.data());
}
