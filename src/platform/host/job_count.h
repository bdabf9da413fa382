// How many archives a walk has under way at once: DEKLUTR_JOBS, else twice the processors this
// process may run on (a job spends much of its time waiting for the disk), as memory allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dkl {

inline constexpr unsigned kJobsMax = 256;

// What one job of a walk may need: its worker and the tool under way hold under 4 MiB each
// resident (a copy edit streams the archive through fixed buffers, whatever its size; measured on
// a 200 MiB archive), and a control group's limit counts the page cache their writes fill too.
inline constexpr uint64_t kJobPeakBytes = 32ULL << 20;

struct JobCount {
  unsigned jobs = 1;    // 0: DefaultJobs(), worked out only where a walk asks for it
  std::string refusal;  // why DEKLUTR_JOBS is refused; empty when it is not
};

// DEKLUTR_JOBS when set: a whole number from 1 to 256, nothing else. Unset: 0, the default, which
// reads the control group's files and so is left to the walk that needs it (a /s has no jobs).
JobCount JobsFromEnvironment();

// The jobs a text asks for, or none when it is not a whole number from 1 to 256.
std::optional<unsigned> ParseJobs(const std::string& text);

// The default rule: twice `processors`, at most 256, and at most as many jobs as
// `memory_limit` bytes hold kJobPeakBytes each; always at least 1.
unsigned JobsFor(unsigned processors, std::optional<uint64_t> memory_limit);

// JobsFor() of what this process has: the processors it may run on (its affinity, fewer where
// its control group's cgroup v2 cpu.max quota, in it or a group above it, allows fewer, rounded
// up) and the smallest cgroup v2 memory.max of those groups.
unsigned DefaultJobs();

}  // namespace dkl
