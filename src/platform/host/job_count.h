// How many archives a walk has under way at once: DEKLUTR_JOBS, else the processors this
// process may run on.
#pragma once

#include <optional>
#include <string>

namespace dkl {

inline constexpr unsigned kJobsMax = 256;

struct JobCount {
  unsigned jobs = 1;
  std::string refusal;  // why DEKLUTR_JOBS is refused; empty when it is not
};

// DEKLUTR_JOBS when set: a whole number from 1 to 256, nothing else. Unset: the processors the
// process may use (its affinity), fewer where its control group's CPU quota allows fewer.
JobCount JobsFromEnvironment();

// The jobs a text asks for, or none when it is not a whole number from 1 to 256.
std::optional<unsigned> ParseJobs(const std::string& text);

// The processors the process may run on, and its control group's quota (cgroup v2 cpu.max,
// in it and the groups above it) rounded up: at least 1, at most 256.
unsigned DefaultJobs();

}  // namespace dkl
