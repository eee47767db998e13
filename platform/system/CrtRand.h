#pragma once
// rand()/srand() with the Microsoft C runtime's behaviour: 15-bit results (RAND_MAX 32767) from its
// linear congruential recurrence, one state per thread, seed 1 until seeded. Engine code calls
// these, never the C library's rand(), so a seed gives the same sequence on every machine and
// every C library (the testing mode's pictures depend on it).

#include <cstdint>

namespace platform::system {

inline constexpr int kCrtRandMax = 32767;

// state = state * 214013 + 2531011; the result is bits 16..30 of the new state.
int CrtRand();

// Seeds the calling thread's generator.
void CrtSrand(std::uint32_t seed);

// The calling thread's generator state: CrtSrand with it puts the sequence back where it was.
std::uint32_t CrtRandState();

// While it lives, the calling thread draws from a sequence of its own, kept in `state`; then the
// thread's sequence is given back as it was. A system whose draws happen on some machines and not on
// others (sound set up only with a device, spray on its own thread) leaves the shared sequence, and
// so everything else drawn from it, the same on every machine. Scopes on one state do not nest.
class ScopedCrtSequence {
public:
    explicit ScopedCrtSequence(std::uint32_t& state) : m_State(state), m_Saved(CrtRandState()) { CrtSrand(m_State); }
    ~ScopedCrtSequence()
    {
        m_State = CrtRandState();
        CrtSrand(m_Saved);
    }
    ScopedCrtSequence(const ScopedCrtSequence&) = delete;
    ScopedCrtSequence& operator=(const ScopedCrtSequence&) = delete;

private:
    std::uint32_t& m_State;
    std::uint32_t m_Saved;
};

}  // namespace platform::system
