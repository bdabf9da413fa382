// A new process of the run's, made by fork, and what it does first: written once for the three
// the run makes, a child that loads a program (RunChild), a copy that runs a program's code
// without loading it (RunChildHere), and a worker that runs a job's commands (HostJobs).
//
// Why a fork of our own: a signal sent to the run's process group (a terminal's Ctrl-C or
// hang-up, a `kill` of the group) is the run's to act on, never a command's. A new process
// belongs to that group until it leaves it, and one sent meanwhile waits in it, blocked, for
// the moment it unblocks. So the run blocks every signal before the fork; the new process leads
// a group of its own, sets each ending signal (INT, HUP, TERM, QUIT) to ignored, which drops
// one that came while it was still in the run's group, then gives each its own disposition, and
// only then unblocks. posix_spawn has no step between the group and the unblock.
//
// What the new process assumes:
// - between the fork and an exec it calls only what is async-signal-safe (ForkChild's own
//   set-up, PutStandardStreamsOnNull), as a child of a process of any number of threads must;
// - anything more (allocating, stdio, the tools' own code) it does only when the process it was
//   copied from ran one thread alone (RunsOneThread, asked before the fork): a copy holds only
//   the thread that forked, and a lock another thread held stays taken in it for good;
// - it inherits the run's descriptors; a child that runs a program closes what an exec would.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace dkl {

// What the new process does with the ending signals once it is in its own group.
enum class EndingSignals : uint8_t {
  // A command: as the run found them when it started; one ignored then (nohup ignores SIGHUP)
  // stays ignored, the others take their default action.
  kAsTheRunStarted,
  // A worker: ignored for good. The program decides what follows a signal; the worker finishes
  // the job it was given whatever comes.
  kIgnored,
};

struct ForkedChild {
  pid_t pid = -1;  // on the run's side the new process (-1: none made); in it, 0
  // On the run's side the errno of a fork that failed. In the new process the errno of a set-up
  // step that failed: it must then run nothing, only report it and end.
  int error = 0;
};

// Forks. The run's side gets its own signal mask and actions back as they were. The new
// process leads a process group of its own, its ending signals are as `ending` says, every
// other signal the run catches or keeps for itself (SIGPIPE, SIGCHLD, the terminal's) is back
// at its default, others as they are (an ignored one stays ignored, as an exec leaves it), and
// nothing is blocked. What stdio holds is flushed first, so nothing is written twice.
ForkedChild ForkChild(EndingSignals ending);

// Standard input, output and error on /dev/null; the errno of the step that failed, else 0.
// Async-signal-safe; what stdio has buffered of the old streams is the caller's to drop.
int PutStandardStreamsOnNull();
// Drops what stdio holds of the run's standard streams (input read ahead, an error state): a new
// process that goes on with the program's code starts with nothing of them. Not
// async-signal-safe.
void DropBufferedStreams();

// Whether this process runs one thread alone; false when that cannot be told.
bool RunsOneThread();

}  // namespace dkl
