/*
 * Works out how many jobs may run at once, from the environment or from processor and memory
 * limits. JobsFromEnvironment answers 0 for an unset variable, which stands for DefaultJobs. That
 * one starts from the affinity mask, climbs from the process's own control group keeping the
 * tightest limits, and hands both to JobsFor. A limit file that is missing or malformed counts as
 * no limit.
 */
#include "platform/host/job_count.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dkl {

namespace {

// The cgroup v2 folder of this process, from /proc/self/cgroup's "0::/path".
std::optional<std::filesystem::path> OwnControlGroup() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // Skips the path's leading slash too, since joining an absolute path would replace
    // /sys/fs/cgroup: "0::/a/b" gives /sys/fs/cgroup/a/b.
    if (line.starts_with("0::")) return std::filesystem::path("/sys/fs/cgroup") / line.substr(4);
  }
  return std::nullopt;
}

// The processors a cpu.max quota gives ("150000 100000": 2), none for "max" or no file.
std::optional<unsigned> QuotaProcessors(const std::filesystem::path& group) {
  std::ifstream file(group / "cpu.max");
  std::string quota;
  long long period = 0;
  if (!(file >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
  char* end = nullptr;
  const long long amount = std::strtoll(quota.c_str(), &end, 10);
  if (end == quota.c_str() || *end != '\0' || amount <= 0) return std::nullopt;
  // Rounds up, (150000 + 99999) / 100000 = 2, and caps before narrowing to unsigned.
  return static_cast<unsigned>(std::min<long long>((amount + period - 1) / period, kJobsMax));
}

// A memory.max limit in bytes, none for "max" or no file.
std::optional<uint64_t> MemoryLimit(const std::filesystem::path& group) {
  std::ifstream file(group / "memory.max");
  std::string limit;
  if (!(file >> limit) || limit == "max") return std::nullopt;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(limit.c_str(), &end, 10);
  if (end == limit.c_str() || *end != '\0') return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<unsigned> ParseJobs(const std::string& text) {
  // Three digits at most keep stoul from overflowing; digits alone rule out the signs and blanks
  // it would accept.
  if (text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const unsigned value = static_cast<unsigned>(std::stoul(text));
  if (value < 1 || value > kJobsMax) return std::nullopt;
  return value;
}

unsigned JobsFor(unsigned processors, std::optional<uint64_t> memory_limit) {
  uint64_t jobs = std::min<uint64_t>(2ULL * std::max(processors, 1U), kJobsMax);
  // With 4 processors and a 100 MiB limit, 8 jobs drop to 3; a limit under 32 MiB gives 0, which
  // the next line raises to 1.
  if (memory_limit) jobs = std::min(jobs, *memory_limit / kJobPeakBytes);
  return static_cast<unsigned>(std::max<uint64_t>(jobs, 1));
}

unsigned DefaultJobs() {
  unsigned processors = 1;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    processors = static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
  }
  std::optional<uint64_t> memory;
  if (std::optional<std::filesystem::path> group = OwnControlGroup()) {
    // A group is also bound by the limits of the groups above it, so the smallest on the way up
    // wins.
    for (;;) {
      if (const auto quota = QuotaProcessors(*group)) {
        processors = std::min(processors, std::max(*quota, 1U));
      }
      if (const auto limit = MemoryLimit(*group))
        memory = std::min(memory.value_or(*limit), *limit);
      if (*group == "/sys/fs/cgroup" || !group->has_parent_path() ||
          group->parent_path() == *group) {
        break;
      }
      *group = group->parent_path();
    }
  }
  return JobsFor(processors, memory);
}

JobCount JobsFromEnvironment() {
  const char* text = std::getenv("DEKLUTR_JOBS");
  if (text == nullptr) return {0, {}};
  // A variable set to empty text is refused too, with 1 job beside the message.
  if (const auto jobs = ParseJobs(text)) return {*jobs, {}};
  return {1, std::string("deklutr: DEKLUTR_JOBS must be a whole number from 1 to 256, not \"") +
                 text + "\""};
}

}  // namespace dkl
