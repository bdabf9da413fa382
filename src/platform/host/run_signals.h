// The signals of a run, in one place. Ctrl-C, SIGTERM and SIGHUP ask the run to end at its next
// poll or wait; one ignored at start (nohup) stays ignored. On a terminal a second one ends it at
// once, a fatal
// signal gives the terminal back before it takes its course, and SIGWINCH notes a resize. A
// handler reaches nothing but static storage, so the terminal's state lives here while a
// terminal is owned: one run owns at most one.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <string>

namespace dkl {

enum class SignalWatch : uint8_t {
  // A run without a terminal: the ending signals only, each just noted; not restarted, so a
  // waiting poll returns at once.
  kPlain,
  // A run on a terminal: all of the above, and the fatal signals and resizes.
  kTerminal,
};

// Installs the handlers and clears the requests; UnwatchRunSignals puts the previous handling
// back.
void WatchRunSignals(SignalWatch watch);
void UnwatchRunSignals();

// What a fatal signal writes and sets to give the terminal back; kept until Disarm. `reset` must
// outlive the arming.
void ArmTerminalRestore(int fd, const termios& modes, const std::string& reset);
void DisarmTerminalRestore();

bool RunEndRequested();
void RequestRunEnd();  // the terminal is gone: end as on a hang-up
bool TerminalResizePending();
bool TakeTerminalResize();  // whether a resize came, forgetting it

// The signals a wait for input must wake for; blocked outside the wait so none slips in.
sigset_t TerminalWatchedSignals();

// Whether the run found the signal ignored when it started (nohup leaves SIGHUP so), which a
// child of the run is given back. Noted once for the ending signals (SIGINT, SIGHUP, SIGTERM,
// SIGQUIT), at the first call of this or of WatchRunSignals, before the run sets any of its own.
bool IgnoredAtStart(int number);

}  // namespace dkl
