// Ending a worker's process group: the worker and the commands it started share it, and a worker
// that dies (killed by a user, by the kernel's out-of-memory killer) leaves its command running
// on its own, still editing the archive the walk is about to measure and tell.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace dkl {

// Sends SIGKILL to every process of the group `group`. The caller keeps the group's leader
// unreaped until this returns, so that its number names no other group meanwhile. With
// `until_gone`, waits until none of them runs any more, at most `longest`: a process ends some
// time after the signal, once the call it is in returns, and a zombie has done all it will.
void EndProcessGroup(pid_t group, bool until_gone,
                     std::chrono::milliseconds longest = std::chrono::seconds(5));

// Whether a process of the group runs: one that is not a zombie.
bool ProcessGroupRuns(pid_t group);

}  // namespace dkl
