/*
 * Writes, reads and removes XDG autostart entries for the id-derived path that AutostartEntryPath
 * validates. Writing appends the session argument to the command, encodes it with EncodeExecValue
 * and replaces the file through a temporary file and a rename. Reading keeps the Exec and Hidden
 * keys of the [Desktop Entry] group, and decodes Exec with DecodeExecValue, then drops a trailing
 * session argument. The two Exec layers nest: argument quoting inside, the string escapes outside.
 * Encoding applies quoting first and escapes second; decoding undoes them in the reverse order.
 */
#include "platform/desktop/Autostart.h"

#include "platform/system/Paths.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace platform::desktop {
namespace {

// An argument holding any of these characters is wrapped in double quotes.
constexpr const char* kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Only letters, digits, '_', '.' and '-' are allowed, so an id holds no '/' and cannot name a path
// outside the autostart directory. A leading dot is refused, which rules out ".", ".." and hidden
// names.
bool IsPlainFileName(const std::string& id)
{
    if (id.empty() || id[0] == '.')
        return false;
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'))
            return false;
    return true;
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// The general string escapes of a desktop entry value.
std::optional<std::string> UnescapeString(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // A backslash at the very end escapes nothing, so the value is malformed.
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += value[i]; break;  // kept for the quoting rules below
        }
    }
    return out;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error)
{
    // A fresh temporary name of ours: a link or file planted there is never written through.
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temp.c_str());
    // O_EXCL and O_NOFOLLOW make the open fail if anything reappeared at the temporary name after
    // the unlink.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetError(error, "cannot create " + temp);
        return false;
    }
    // A short write counts as a failure; it is not retried.
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // The data is synced before close and rename, so the entry's name never points at unwritten
    // bytes. Each step still runs after an earlier one fails, and ok keeps any failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // On any failure the temporary file is removed and the existing entry is left as it was.
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        SetError(error, "cannot write " + path);
        return false;
    }
    // The rename itself reaches the disk with the directory.
    const std::string dir = std::filesystem::path(path).parent_path().string();
    // A failure to open or sync the directory is not reported; the file is already in place.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace

std::string AutostartEntryPath(const std::string& id)
{
    if (!IsPlainFileName(id))
        return {};
    return platform::system::ConfigDir() + "/autostart/" + id + ".desktop";
}

std::string EncodeExecValue(const std::vector<std::string>& command)
{
    std::string line;
    for (const std::string& argument : command) {
        // One control character refuses the whole command, which returns empty.
        for (unsigned char c : argument)
            if (c < 0x20 || c == 0x7F)
                return {};
        std::string quoted;
        // An empty argument is quoted so that it survives as "".
        const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
        for (char c : argument) {
            // All four of these characters are in kReserved, so they only ever occur inside
            // quotes, where each gets a backslash.
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
                quoted += '\\';
            quoted += c;
            // '%' starts field codes, so it is doubled both inside and outside quotes.
            if (c == '%')
                quoted += '%';
        }
        if (!line.empty())
            line += ' ';
        // Example: the argument C:\x holds a reserved character, so it becomes "C:\\x". Doubling
        // the backslashes below turns that into "C:\\\\x".
        line += quote ? '"' + quoted + '"' : quoted;
    }
    // The string escape comes on top of the quoting: every backslash is doubled.
    std::string value;
    for (char c : line) {
        value += c;
        if (c == '\\')
            value += '\\';
    }
    return value;
}

std::optional<std::vector<std::string>> DecodeExecValue(const std::string& value)
{
    // The string escapes are undone first, then the quoting, in the reverse of EncodeExecValue's
    // order.
    const std::optional<std::string> line = UnescapeString(value);
    if (!line)
        return std::nullopt;
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false, inQuotes = false;
    for (std::size_t i = 0; i < line->size(); ++i) {
        const char c = (*line)[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\') {
                // Inside quotes a backslash takes the next character as it is; a backslash at the
                // end is malformed.
                if (++i == line->size())
                    return std::nullopt;
                current += (*line)[i];
            } else if (c == '%' && i + 1 < line->size()) {
                // Inside quotes "%%" gives '%', and any other field code is dropped. A '%' that
                // ends the line is kept as written.
                if ((*line)[++i] == '%')
                    current += '%';
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            // Runs of blanks make no empty arguments; only "" makes one.
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else if (c == '"') {
            // Opening quotes also marks an argument, so "" yields an empty argument.
            inQuotes = inArgument = true;
        } else if (c == '%' && i + 1 < line->size()) {
            // A field code alone (%f with no file) makes no argument; "%%" is a percent sign.
            if ((*line)[++i] == '%') {
                current += '%';
                inArgument = true;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote is malformed.
    if (inQuotes)
        return std::nullopt;
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

bool WriteAutostartEntry(const std::string& id, const std::string& displayName,
                         const std::vector<std::string>& command, std::string* error)
{
    const std::string path = AutostartEntryPath(id);
    if (path.empty()) {
        SetError(error, "not a plain entry name: " + id);
        return false;
    }
    std::vector<std::string> started = command;
    // The session argument goes last, where ReadAutostartEntry looks for it.
    started.push_back(kSessionStartArgument);
    // An empty command is refused here, because encoding the session argument alone would still
    // give a non-empty line.
    const std::string exec = command.empty() ? std::string() : EncodeExecValue(started);
    if (exec.empty()) {
        SetError(error, "the command cannot be written as an Exec line");
        return false;
    }
    std::string name;
    for (char c : displayName)
        name += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    std::ostringstream content;
    content << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << name << "\n"
            << "Exec=" << exec << "\n"
            << "Terminal=false\n"
            << "X-GNOME-Autostart-enabled=true\n";
    const std::string dir = std::filesystem::path(path).parent_path().string();
    // Creates the autostart directory when it is missing.
    if (!platform::system::CreateDirectories(dir)) {
        SetError(error, "cannot create " + dir);
        return false;
    }
    return WriteFileAtomically(path, content.str(), error);
}

std::optional<std::vector<std::string>> ReadAutostartEntry(const std::string& id)
{
    const std::string path = AutostartEntryPath(id);
    std::ifstream in(path);
    // An empty path means the id was refused.
    if (path.empty() || !in)
        return std::nullopt;
    std::optional<std::string> exec;
    bool inEntry = false, hidden = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        // Blanks around '=' are trimmed: those at the end of the key and those at the start of the
        // value.
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (key == "Exec")
            exec = value;
        else if (key == "Hidden")
            hidden = value == "true";
    }
    if (!exec || hidden)
        return std::nullopt;
    std::optional<std::vector<std::string>> command = DecodeExecValue(*exec);
    // Only a final session argument is removed. For example "prog /AUTORUN" reads back as
    // {"prog"}, while "/AUTORUN prog" keeps both words.
    if (command && !command->empty() && command->back() == kSessionStartArgument)
        command->pop_back();
    return command;
}

bool IsSessionStart(const std::string& commandLine)
{
    std::istringstream words(commandLine);
    // The line is split at whitespace, and a word must match the argument exactly.
    for (std::string word; words >> word;)
        if (word == kSessionStartArgument)
            return true;
    return false;
}

bool RemoveAutostartEntry(const std::string& id)
{
    const std::string path = AutostartEntryPath(id);
    if (path.empty())
        return false;
    std::error_code error;
    // The result comes from whether the file still exists, so an entry that was already absent
    // also gives true.
    std::filesystem::remove(path, error);
    return !std::filesystem::exists(path, error);
}

}  // namespace platform::desktop
