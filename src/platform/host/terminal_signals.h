// The signals of a run on a terminal: Ctrl-C, SIGTERM and SIGHUP ask the run to end at its next
// poll or wait (a second one ends it at once); a fatal signal gives the terminal back before it
// takes its course; SIGWINCH notes a resize. A handler reaches nothing but static storage, so
// the terminal's state lives here while a terminal is owned: one run owns at most one.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

namespace dkl {

// Installs the handlers (a signal ignored at start, as under nohup, stays ignored) and clears
// the requests; UnwatchTerminalSignals puts the previous handling back.
void WatchTerminalSignals();
void UnwatchTerminalSignals();

// What a fatal signal writes and sets to give the terminal back; kept until Disarm. `reset` must
// outlive the arming.
void ArmTerminalRestore(int fd, const termios& modes, const std::string& reset);
void DisarmTerminalRestore();

bool TerminalEndRequested();
void RequestTerminalEnd();  // the terminal is gone: end as on a hang-up
bool TerminalResizePending();
bool TakeTerminalResize();  // whether a resize came, forgetting it

// The signals a wait for input must wake for; blocked outside the wait so none slips in.
sigset_t TerminalWatchedSignals();

}  // namespace dkl
