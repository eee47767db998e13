#pragma once
// Length-prefixed fields in a byte string, for the shader token payload and the requests between
// the program and its compiler process; every read is checked against the bytes there are.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::shadercompiler::detail {

class Writer {
public:
    void U32(std::uint32_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 4); }
    void Str(std::string_view s)
    {
        U32(static_cast<std::uint32_t>(s.size()));
        bytes_ += s;
    }
    std::string& Bytes() { return bytes_; }

private:
    std::string bytes_;
};

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool U32(std::uint32_t& v)
    {
        if (bytes_.size() - pos_ < 4)
            return false;
        std::memcpy(&v, bytes_.data() + pos_, 4);
        pos_ += 4;
        return true;
    }
    bool Str(std::string& s)
    {
        std::uint32_t n = 0;
        if (!U32(n) || bytes_.size() - pos_ < n)
            return false;
        s.assign(bytes_, pos_, n);
        pos_ += n;
        return true;
    }
    bool Char(char& c)
    {
        if (pos_ >= bytes_.size())
            return false;
        c = bytes_[pos_++];
        return true;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

}  // namespace platform::shadercompiler::detail
