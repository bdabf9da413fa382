#include "platform/host/job_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::TestCase;

TEST(JobCount, OnlyAWholeNumberFromOneTo256IsAJobCount) {
  const std::vector<TestCase<std::string, std::optional<unsigned>>> cases = {
      {"1", 1u},
      {"15", 15u},
      {"256", 256u},
      {"007", 7u},
      {"0", std::nullopt},
      {"257", std::nullopt},
      {"1000", std::nullopt},
      {"", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {"1e2", std::nullopt},
      {"four", std::nullopt},
  };
  ExpectCases(cases, [](const std::string& text) { return ParseJobs(text); });
}

// Processors and a memory limit in bytes.
using Resources = std::pair<unsigned, std::optional<uint64_t>>;

TEST(JobCount, TheDefaultIsTwiceTheProcessorsAsMemoryAllows) {
  const std::vector<TestCase<Resources, unsigned>> cases = {
      {{1, std::nullopt}, 2u},
      {{15, std::nullopt}, 30u},
      {{128, std::nullopt}, 256u},
      {{1000, std::nullopt}, 256u},
      {{0, std::nullopt}, 2u},
      // Each job needs kJobPeakBytes: a limit holds as many as fit, and one always runs.
      {{15, 10 * kJobPeakBytes}, 10u},
      {{15, 10 * kJobPeakBytes - 1}, 9u},
      {{15, 100 * kJobPeakBytes}, 30u},
      {{15, kJobPeakBytes / 2}, 1u},
      {{15, 0}, 1u},
      {{200, 1000 * kJobPeakBytes}, 256u},
  };
  ExpectCases(cases, [](const Resources& given) { return JobsFor(given.first, given.second); });
}

TEST(JobCount, TheDefaultCountsTheProcessorsTheProcessMayUse) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  const unsigned jobs = DefaultJobs();
  // A control group's quota or memory may allow fewer, never more.
  EXPECT_GE(jobs, 1u);
  EXPECT_LE(jobs, std::min(2u * static_cast<unsigned>(CPU_COUNT(&allowed)), kJobsMax));
  // A process held to one processor runs two jobs, where its memory allows them.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
  const unsigned held = DefaultJobs();
  ::sched_setaffinity(0, sizeof(allowed), &allowed);
  EXPECT_GE(held, 1u);
  EXPECT_LE(held, 2u);
  if (jobs == std::min(2u * static_cast<unsigned>(CPU_COUNT(&allowed)), kJobsMax)) {
    EXPECT_EQ(held, 2u);  // nothing but the processors limits this process
  }
}

}  // namespace
}  // namespace dkl
