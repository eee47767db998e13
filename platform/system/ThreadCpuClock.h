#pragma once
// The processor time the calling thread has used: what a bound on a script's run measures, so a
// loaded machine (other threads and processes) does not cut a script short.

namespace platform::system {

// Seconds of processor time of the calling thread since it started.
double ThreadCpuSeconds();

}  // namespace platform::system
