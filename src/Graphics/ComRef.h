#pragma once
// One counted reference on a device object, given up on destruction; copies take their own.

#include <utility>

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes a new reference on the object.
    explicit ComRef(T* object) : m_p(object)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComRef(const ComRef& other) : ComRef(other.m_p) {}
    ComRef(ComRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComRef()
    {
        if (m_p)
            m_p->Release();
    }
    // Adopts a reference the caller already holds (a Create call's result).
    static ComRef Adopt(T* object)
    {
        ComRef ref;
        ref.m_p = object;
        return ref;
    }

    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
