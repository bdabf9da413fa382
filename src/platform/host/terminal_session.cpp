/*
 * Takes the terminal over for a run and gives it back. Open checks and duplicates the standard
 * descriptors, saves the modes, starts ncurses on its own streams and arms the restore for a fatal
 * signal. Restore puts the screen, modes and signals back and may come early; Release calls it and
 * then frees the screen, streams and descriptors. MakePairs sets up the pair numbers that
 * TerminalScreen::Draw computes.
 */
#include "platform/host/terminal_session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/host/run_signals.h"
#include "platform/host/terminal_style.h"

// Only the functions: the macro forms of ncurses clash with ordinary names.
#define NCURSES_NOMACROS
#include <curses.h>

namespace dkl {

namespace {

std::string TerminalString(const char* name) {
  const char* value = ::tigetstr(name);
  // tigetstr gives -1 for a name that is not a string capability and null for one the terminal
  // lacks; both become an empty string, which adds nothing to the reset text.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// The wide characters need a UTF-8 locale; the one the user has, else the C one with UTF-8.
void ChooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
}

}  // namespace

TerminalSession::TerminalSession(bool keys_from_terminal)
    : keys_from_terminal_(keys_from_terminal) {
  try {
    Open();
  } catch (...) {
    // The destructor does not run when a constructor throws, so a partly opened session is
    // released here.
    Release();
    throw;
  }
}

TerminalSession::~TerminalSession() {
  Release();
}

void TerminalSession::Open() {
  if ((keys_from_terminal_ && ::isatty(STDIN_FILENO) != 1) || ::isatty(STDOUT_FILENO) != 1) {
    throw std::runtime_error("standard input and output are not a terminal");
  }
  // The copies are numbered from 3 up, and closing them later leaves standard input and output
  // open.
  in_fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  out_fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (in_fd_ < 0 || out_fd_ < 0) throw std::runtime_error("cannot take the terminal");
  if (::tcgetattr(mode_fd(), &modes_) != 0) throw std::runtime_error("cannot read terminal modes");
  in_file_ = ::fdopen(in_fd_, "r");
  if (in_file_ == nullptr) throw std::runtime_error("cannot take the terminal");
  in_fd_owned_by_file_ = true;
  out_file_ = ::fdopen(out_fd_, "w");
  if (out_file_ == nullptr) throw std::runtime_error("cannot take the terminal");
  out_fd_owned_by_file_ = true;

  // Ours before ncurses starts, so that it leaves these signals to us.
  WatchRunSignals(SignalWatch::kTerminal);

  ChooseUtf8Locale();
  screen_ = ::newterm(nullptr, out_file_, in_file_);
  if (screen_ == nullptr) throw std::runtime_error("no terminal description for TERM");
  ::set_term(screen_);
  if (keys_from_terminal_) {
    ::raw();
  } else {
    ::cbreak();  // the interrupt key still sends SIGINT: nothing reads the terminal's keys
  }
  ::noecho();
  ::nonl();
  ::keypad(stdscr, FALSE);  // keys are decoded from the raw bytes
  ::intrflush(stdscr, FALSE);
  ::typeahead(-1);  // always finish an update
  ::scrollok(stdscr, FALSE);
  ::leaveok(stdscr, FALSE);

  colour_ = !NoColourWanted() && ::has_colors() == TRUE && ::start_color() == OK;
  // start_color sets COLORS and COLOR_PAIRS, so they are read only once it has succeeded.
  colours_ = colour_ ? COLORS : 0;
  pairs_ = colour_ ? COLOR_PAIRS : 0;

  reset_ = TerminalString("sgr0") + TerminalString("cnorm") + TerminalString("rmcup");
  ArmTerminalRestore(out_fd_, modes_, reset_);
}

void TerminalSession::Restore() {
  DisarmTerminalRestore();
  if (screen_ != nullptr && !ended_) {
    ::endwin();
    ended_ = true;
  }
  // This follows endwin so that the modes found at start are the ones that last, and must come
  // before Release closes the descriptor.
  if (mode_fd() >= 0) ::tcsetattr(mode_fd(), TCSADRAIN, &modes_);
  UnwatchRunSignals();
}

void TerminalSession::Release() {
  Restore();
  if (screen_ != nullptr) {
    ::delscreen(screen_);
    screen_ = nullptr;
  }
  if (out_file_ != nullptr) std::fclose(out_file_);
  if (in_file_ != nullptr) std::fclose(in_file_);
  // fclose has already closed a descriptor its stream took over; these two lines cover an Open
  // that failed before fdopen.
  if (!out_fd_owned_by_file_ && out_fd_ >= 0) ::close(out_fd_);
  if (!in_fd_owned_by_file_ && in_fd_ >= 0) ::close(in_fd_);
  out_file_ = in_file_ = nullptr;
  in_fd_ = out_fd_ = -1;
}

void TerminalSession::Resize() {
  winsize size{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    ::resize_term(size.ws_row, size.ws_col);
  }
  ::clearok(curscr, TRUE);
}

// Pair 0 is left alone, as ncurses keeps it for the default colours. Sixteen foregrounds use
// numbers up to 1 + 7 * 16 + 15 = 128, so the terminal needs more than 128 pairs; eight use
// numbers up to 64.
void TerminalSession::MakePairs(int foregrounds) {
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      ::init_pair(static_cast<short>(1 + background * foregrounds + foreground),
                  static_cast<short>(foreground), static_cast<short>(background));
    }
  }
}

}  // namespace dkl
