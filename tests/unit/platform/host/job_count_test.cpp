#include "platform/host/job_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string>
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

TEST(JobCount, TheDefaultIsTheProcessorsTheProcessMayUse) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  const unsigned jobs = DefaultJobs();
  // A control group's quota may allow fewer, never more.
  EXPECT_GE(jobs, 1u);
  EXPECT_LE(jobs, static_cast<unsigned>(CPU_COUNT(&allowed)));
  // A process held to one processor runs one job.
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
  EXPECT_EQ(held, 1u);
}

}  // namespace
}  // namespace dkl
