#include "platform/host/process_group.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dkl {
namespace {

// A leader of a group of its own that leaves a process of its group running and ends, as a
// worker killed during a command leaves it. The leader is ended, not reaped, when this returns.
class OrphanedGroup {
 public:
  OrphanedGroup() {
    int ready[2] = {-1, -1};
    EXPECT_EQ(::pipe(ready), 0);
    leader_ = ::fork();
    if (leader_ == 0) {
      ::setpgid(0, 0);
      if (::fork() == 0) {
        ::close(ready[0]);
        ::close(ready[1]);  // the leader's side learns the member runs by the pipe's end
        for (;;) ::pause();
      }
      ::_exit(0);
    }
    ::setpgid(leader_, leader_);
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 0);  // both ends closed: the member runs
    ::close(ready[0]);
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOWAIT), 0);
  }
  ~OrphanedGroup() {
    ::kill(-leader_, SIGKILL);  // whatever the test left
    int status = 0;
    ::waitpid(leader_, &status, 0);
  }
  OrphanedGroup(const OrphanedGroup&) = delete;
  OrphanedGroup& operator=(const OrphanedGroup&) = delete;

  pid_t leader() const { return leader_; }

 private:
  pid_t leader_ = -1;
};

TEST(EndProcessGroup, WhatALeaderLeftRunningIsGoneWhenItReturns) {
  const OrphanedGroup group;
  ASSERT_TRUE(ProcessGroupRuns(group.leader()));
  EndProcessGroup(group.leader(), true);
  EXPECT_FALSE(ProcessGroupRuns(group.leader()));
}

// A zombie has done all it will: an ended leader alone is no running group.
TEST(EndProcessGroup, AnEndedLeaderAloneIsNoRunningGroup) {
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setpgid(0, 0);
    ::_exit(0);
  }
  ::setpgid(leader, leader);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(ProcessGroupRuns(leader));
  int status = 0;
  ::waitpid(leader, &status, 0);
}

}  // namespace
}  // namespace dkl
