#include "platform/host/child_fork.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "platform/host/run_signals.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ForEachCase;

constexpr std::array kEndingSignals = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};

sighandler_t HandlerOf(int number) {
  struct sigaction action {};
  ::sigaction(number, nullptr, &action);
  return action.sa_handler;
}

void Caught(int) {}

// The run's own signal state, set for the test and put back after it: the ending signals and
// SIGUSR1 caught, SIGUSR2 and SIGPIPE ignored, SIGTERM blocked.
class RunSignalState {
 public:
  RunSignalState() {
    struct sigaction caught {};
    caught.sa_handler = Caught;
    sigemptyset(&caught.sa_mask);
    for (const int number : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGUSR1}) {
      ::sigaction(number, &caught, &old_[number]);
    }
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    for (const int number : {SIGUSR2, SIGPIPE}) ::sigaction(number, &ignored, &old_[number]);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &blocked, &old_mask_);
  }
  ~RunSignalState() {
    ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    for (const int number : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE}) {
      ::sigaction(number, &old_[number], nullptr);
    }
  }
  RunSignalState(const RunSignalState&) = delete;
  RunSignalState& operator=(const RunSignalState&) = delete;

 private:
  std::array<struct sigaction, NSIG> old_{};
  sigset_t old_mask_{};
};

// What the new process finds, each check that fails one bit of its exit code.
int CheckNewProcess(EndingSignals ending, int setup_error) {
  int failed = setup_error == 0 ? 0 : 1;
  if (::getpgrp() != ::getpid()) failed |= 2;
  for (const int number : kEndingSignals) {
    const sighandler_t expected =
        ending == EndingSignals::kIgnored || IgnoredAtStart(number) ? SIG_IGN : SIG_DFL;
    if (HandlerOf(number) != expected) failed |= 4;
  }
  if (HandlerOf(SIGUSR1) != SIG_DFL) failed |= 8;   // caught: back to its default
  if (HandlerOf(SIGUSR2) != SIG_IGN) failed |= 16;  // ignored: stays so, as over an exec
  if (HandlerOf(SIGPIPE) != SIG_DFL) failed |= 32;  // the run's own: back to its default
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  if (!sigisemptyset(&mask)) failed |= 64;
  return failed;
}

TEST(ForkChild, TheNewProcessLeadsAGroupOfItsOwnWithTheSignalsItIsGiven) {
  const std::vector<EndingSignals> cases = {EndingSignals::kAsTheRunStarted,
                                            EndingSignals::kIgnored};
  ForEachCase(cases, [](EndingSignals ending) {
    const RunSignalState state;
    const ForkedChild forked = ForkChild(ending);
    if (forked.pid == 0) ::_exit(CheckNewProcess(ending, forked.error));
    ASSERT_GT(forked.pid, 0) << forked.error;
    int status = 0;
    ASSERT_EQ(::waitpid(forked.pid, &status, 0), forked.pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits of the checks that failed";
    // The run's side is as it was.
    EXPECT_EQ(HandlerOf(SIGINT), &Caught);
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGTERM), 1);
    EXPECT_EQ(sigismember(&mask, SIGINT), 0);
  });
}

}  // namespace
}  // namespace dkl
