#pragma once
// Intrusive, single-threaded reference count. Holders add a reference when they take the pointer and
// drop it when they let go; the holder that brings the count to 0 deletes the object. A new object,
// and every copy of one, starts at 0.

#include <utility>

class RefCounter {
public:
    RefCounter() = default;
    RefCounter(const RefCounter&) : m_RefCount(0) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    void AddRef() { ++m_RefCount; }
    // Deletes the object when this was the last reference.
    void Release()
    {
        if (--m_RefCount <= 0)
            delete this;
    }
    int GetRefCount() const { return m_RefCount; }

private:
    int m_RefCount = 0;
};

// A counting pointer to a RefCounter-derived object.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* object) : m_p(object)  // NOLINT: implicit, as holders take raw new objects
    {
        if (m_p)
            m_p->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_p) {}
    RefPtr(RefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~RefPtr()
    {
        if (m_p)
            m_p->Release();
    }
    RefPtr& operator=(RefPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset() { RefPtr().swap(*this); }
    void swap(RefPtr& other) noexcept { std::swap(m_p, other.m_p); }

private:
    T* m_p = nullptr;
};
