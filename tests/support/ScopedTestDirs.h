/*
 * ScratchDir makes a uniquely named directory under the system temporary directory and deletes it,
 * with everything inside it, when it goes out of scope. ScopedEnv records a variable's earlier
 * value, or its absence, before changing it. When it is destroyed it puts that value back, or
 * unsets the variable if it had none.
 */
#pragma once
// A fresh temporary directory for one test, removed afterwards, and an environment variable set for
// the test's duration.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace testing_support {

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vellmoor-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer; a
        // failure throws, so no object is ever left with an empty path.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_Path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when the directory is already
        // gone.
        std::filesystem::remove_all(m_Path, ignored);
    }
    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_Name(name)
    {
        if (const char* old = std::getenv(name))
            m_Old = old;
        Set(value);
    }
    // m_Old is empty when the variable did not exist, so Set unsets it rather than leaving it set.
    ~ScopedEnv() { Set(m_Old); }

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_Name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }
    std::string m_Name;
    std::optional<std::string> m_Old;
};

}  // namespace testing_support
