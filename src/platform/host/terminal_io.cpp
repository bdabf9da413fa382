#include "platform/host/terminal_io.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/cp437.h"
#include "platform/host/final_screen.h"
#include "platform/host/non_interactive_io.h"
#include "platform/runtime.h"

// Only the functions: the macro forms of ncurses clash with ordinary names.
#define NCURSES_NOMACROS
#include <curses.h>

namespace dkl {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kFlushInterval{16};  // about 60 flushes a second
constexpr milliseconds kEscapeWait{100};    // for the rest of a sequence after Esc
constexpr milliseconds kIdlePollWait{10};   // a program that only polls waits this long per poll
constexpr uint32_t kBusyPolls = 64;         // polls in a row before they start to wait

constexpr std::array<int, 3> kEndSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::array<int, 6> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// What the signal handlers need to reach. A handler can reach nothing but static storage, so
// this one record lives there, filled while a terminal is owned.
struct SignalBridge {
  volatile sig_atomic_t owned = 0;  // the terminal still needs restoring
  volatile sig_atomic_t end_requested = 0;
  volatile sig_atomic_t resized = 0;
  int fd = -1;
  termios modes{};
  const char* reset = nullptr;  // the terminal's own sequences that undo ours
  std::size_t reset_length = 0;
  std::array<struct sigaction, NSIG> previous{};
  std::array<bool, NSIG> installed{};
};

SignalBridge signal_bridge;  // NOLINT: reached from signal handlers only

// Async-signal-safe: only write and tcsetattr.
void RestoreFromSignal() {
  if (signal_bridge.owned == 0) return;
  signal_bridge.owned = 0;
  if (signal_bridge.reset != nullptr) {
    [[maybe_unused]] const ssize_t written =
        ::write(signal_bridge.fd, signal_bridge.reset, signal_bridge.reset_length);
  }
  ::tcsetattr(signal_bridge.fd, TCSANOW, &signal_bridge.modes);
}

// The terminal first, then the signal's previous handling: a sent signal is sent again, and a
// fault happens again when the handler returns.
void OnFatalSignal(int number, siginfo_t* info, void*) {
  RestoreFromSignal();
  ::sigaction(number, &signal_bridge.previous[number], nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(number);
}

// The program ends at its next poll or wait; a second signal does not wait for that.
void OnEndSignal(int number, siginfo_t* info, void* context) {
  if (signal_bridge.end_requested != 0) return OnFatalSignal(number, info, context);
  signal_bridge.end_requested = 1;
}

void OnResize(int) {
  signal_bridge.resized = 1;
}

void Install(int number, void (*handler)(int, siginfo_t*, void*), bool keep_ignored) {
  struct sigaction previous {};
  ::sigaction(number, nullptr, &previous);
  // A run started with the signal ignored (nohup) keeps it ignored.
  if (keep_ignored && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  signal_bridge.previous[number] = previous;
  signal_bridge.installed[number] = true;
  ::sigaction(number, &action, nullptr);
}

void InstallResize() {
  struct sigaction previous {};
  ::sigaction(SIGWINCH, nullptr, &previous);
  struct sigaction action {};
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  signal_bridge.previous[SIGWINCH] = previous;
  signal_bridge.installed[SIGWINCH] = true;
  ::sigaction(SIGWINCH, &action, nullptr);
}

void UninstallAll() {
  for (int number = 1; number < NSIG; ++number) {
    if (!signal_bridge.installed[number]) continue;
    ::sigaction(number, &signal_bridge.previous[number], nullptr);
    signal_bridge.installed[number] = false;
  }
}

sigset_t WatchedSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int number : kEndSignals) ::sigaddset(&set, number);
  ::sigaddset(&set, SIGWINCH);
  return set;
}

std::string TerminalString(const char* name) {
  const char* value = ::tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

bool NoColourWanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && *no_color != '\0';
}

// The wide characters need a UTF-8 locale; the one the user has, else the C one with UTF-8.
void ChooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere left to show it
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

// The terminal while it is ours: its descriptors (close-on-exec, so children never inherit
// them), the modes found at start, the ncurses screen and the signal handlers.
struct TerminalIo::Terminal {
  Terminal() {
    try {
      Open();
    } catch (...) {
      Release();
      throw;
    }
  }
  ~Terminal() { Release(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Open() {
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
      throw std::runtime_error("standard input and output are not a terminal");
    }
    in_fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (in_fd < 0 || out_fd < 0) throw std::runtime_error("cannot take the terminal");
    if (::tcgetattr(in_fd, &modes) != 0) throw std::runtime_error("cannot read terminal modes");
    in_file = ::fdopen(in_fd, "r");
    if (in_file == nullptr) throw std::runtime_error("cannot take the terminal");
    in_fd_owned_by_file = true;
    out_file = ::fdopen(out_fd, "w");
    if (out_file == nullptr) throw std::runtime_error("cannot take the terminal");
    out_fd_owned_by_file = true;

    // Ours before ncurses starts, so that it leaves these signals to us.
    signal_bridge.end_requested = 0;
    signal_bridge.resized = 0;
    for (const int number : kEndSignals) Install(number, OnEndSignal, true);
    for (const int number : kFatalSignals) Install(number, OnFatalSignal, false);
    InstallResize();

    ChooseUtf8Locale();
    screen = ::newterm(nullptr, out_file, in_file);
    if (screen == nullptr) throw std::runtime_error("no terminal description for TERM");
    ::set_term(screen);
    ::raw();
    ::noecho();
    ::nonl();
    ::keypad(stdscr, FALSE);  // keys are decoded from the raw bytes
    ::intrflush(stdscr, FALSE);
    ::typeahead(-1);  // always finish an update
    ::scrollok(stdscr, FALSE);
    ::leaveok(stdscr, FALSE);

    colour = !NoColourWanted() && ::has_colors() == TRUE && ::start_color() == OK;
    colours = colour ? COLORS : 0;
    pairs = colour ? COLOR_PAIRS : 0;

    reset = TerminalString("sgr0") + TerminalString("cnorm") + TerminalString("rmcup");
    signal_bridge.fd = out_fd;
    signal_bridge.modes = modes;
    signal_bridge.reset = reset.c_str();
    signal_bridge.reset_length = reset.size();
    signal_bridge.owned = 1;
  }

  // Gives the terminal back as it was found; safe to call more than once.
  void Restore() {
    signal_bridge.owned = 0;
    if (screen != nullptr && !ended) {
      ::endwin();
      ended = true;
    }
    if (in_fd >= 0) ::tcsetattr(in_fd, TCSADRAIN, &modes);
    UninstallAll();
    signal_bridge.reset = nullptr;
  }

  void Release() {
    Restore();
    if (screen != nullptr) {
      ::delscreen(screen);
      screen = nullptr;
    }
    if (out_file != nullptr) std::fclose(out_file);
    if (in_file != nullptr) std::fclose(in_file);
    if (!out_fd_owned_by_file && out_fd >= 0) ::close(out_fd);
    if (!in_fd_owned_by_file && in_fd >= 0) ::close(in_fd);
    out_file = in_file = nullptr;
    in_fd = out_fd = -1;
  }

  void Resize() {
    winsize size{};
    if (::ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      ::resize_term(size.ws_row, size.ws_col);
    }
    ::clearok(curscr, TRUE);
  }

  // A colour pair for every foreground and background: 1 + background * n + foreground.
  void MakePairs(int foregrounds) {
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < foregrounds; ++foreground) {
        ::init_pair(static_cast<short>(1 + background * foregrounds + foreground),
                    static_cast<short>(foreground), static_cast<short>(background));
      }
    }
  }

  int in_fd = -1;
  int out_fd = -1;
  bool in_fd_owned_by_file = false;
  bool out_fd_owned_by_file = false;
  FILE* in_file = nullptr;
  FILE* out_file = nullptr;
  SCREEN* screen = nullptr;
  termios modes{};
  std::string reset;
  bool colour = false;
  int colours = 0;
  int pairs = 0;
  bool ended = false;
};

TerminalIo::TerminalIo() : terminal_(std::make_unique<Terminal>()) {
  const bool enough_colours = terminal_->colour && terminal_->colours >= 8 && terminal_->pairs > 64;
  startup_mode_ = enough_colours ? 3 : 7;
  if (terminal_->colours >= 16 && terminal_->pairs > 128) {
    terminal_->MakePairs(16);
  } else if (enough_colours) {
    terminal_->MakePairs(8);
  }
}

TerminalIo::~TerminalIo() = default;

TerminalPalette TerminalIo::PaletteFor(const VideoAdapter& video) const {
  if (video.mode() == 7 || startup_mode_ == 7) return TerminalPalette::kMonochrome;
  return terminal_->colours >= 16 && terminal_->pairs > 128 ? TerminalPalette::kSixteen
                                                            : TerminalPalette::kEight;
}

void TerminalIo::Draw(const VideoAdapter& video) {
  const uint16_t columns = video.columns();
  const uint16_t rows = video.rows();
  const TerminalPalette palette = PaletteFor(video);
  if (columns != shown_columns_ || rows != shown_rows_ || palette != shown_palette_) {
    shown_.assign(static_cast<std::size_t>(columns) * rows, 0);
    shown_columns_ = columns;
    shown_rows_ = rows;
    shown_palette_ = palette;
    ::werase(stdscr);
    redraw_all_ = true;
  }
  const int foregrounds = palette == TerminalPalette::kSixteen ? 16 : 8;
  for (uint16_t row = 0; row < rows; ++row) {
    for (uint16_t column = 0; column < columns; ++column) {
      const uint16_t cell = video.CellAt(column, row);
      uint16_t& shown = shown_[static_cast<std::size_t>(row) * columns + column];
      if (!redraw_all_ && shown == cell) continue;
      shown = cell;
      const auto attribute = static_cast<uint8_t>(cell >> 8);
      const TerminalStyle style = StyleOfAttribute(attribute, palette);
      const wchar_t glyph[2] = {
          style.invisible ? L' ' : static_cast<wchar_t>(kCp437ToUnicode[cell & 0xFF]), L'\0'};
      attr_t attributes = A_NORMAL;
      if (style.bold) attributes |= A_BOLD;
      if (style.blink) attributes |= A_BLINK;
      if (style.reverse) attributes |= A_REVERSE;
      if (style.underline) attributes |= A_UNDERLINE;
      short pair = 0;
      if (palette != TerminalPalette::kMonochrome) {
        pair = static_cast<short>(1 + style.background * foregrounds + style.foreground);
      }
      cchar_t shape{};
      ::setcchar(&shape, glyph, attributes, pair, nullptr);
      ::mvwadd_wch(stdscr, row, column, &shape);  // the last cell reports ERR and is drawn
    }
  }
  redraw_all_ = false;

  const CursorPosition cursor = video.cursor();
  const int visible = video.cursor_visible() ? 1 : 0;
  if (visible != cursor_shown_) {
    ::curs_set(visible);
    cursor_shown_ = visible;
  }
  if (visible == 1) ::wmove(stdscr, cursor.row, cursor.column);
  ::wnoutrefresh(stdscr);
  ::doupdate();
}

void TerminalIo::Flush(const VideoAdapter& video, bool force) {
  last_video_ = &video;
  if (signal_bridge.resized != 0) {
    signal_bridge.resized = 0;
    terminal_->Resize();
    redraw_all_ = true;
    force = true;
  }
  const auto now = steady_clock::now();
  if (!force && now - last_flush_ < kFlushInterval) {
    deferred_ = true;
    return;
  }
  Draw(video);
  last_flush_ = now;
  deferred_ = false;
}

void TerminalIo::CheckSignals() {
  if (signal_bridge.end_requested != 0) throw ProgramEnd{kCtrlCExitCode};
  if (last_video_ == nullptr) return;
  if (signal_bridge.resized != 0 ||
      (deferred_ && steady_clock::now() - last_flush_ >= kFlushInterval)) {
    Flush(*last_video_, false);
  }
}

void TerminalIo::ReadInput(std::optional<milliseconds> wait) {
  // The watched signals stay blocked except inside ppoll, so none slips in between the check
  // and the wait.
  const sigset_t watched = WatchedSignals();
  sigset_t open{};
  ::sigprocmask(SIG_BLOCK, &watched, &open);
  if (signal_bridge.end_requested != 0 || signal_bridge.resized != 0) {
    ::sigprocmask(SIG_SETMASK, &open, nullptr);
    return;
  }
  pollfd ready{terminal_->in_fd, POLLIN, 0};
  timespec limit{};
  if (wait) {
    limit.tv_sec = static_cast<time_t>(wait->count() / 1000);
    limit.tv_nsec = static_cast<long>((wait->count() % 1000) * 1000000);
  }
  const int polled = ::ppoll(&ready, 1, wait ? &limit : nullptr, &open);
  ::sigprocmask(SIG_SETMASK, &open, nullptr);
  if (polled <= 0) return;  // nothing, or a signal to look at
  std::array<char, 256> buffer{};
  const ssize_t count = ::read(terminal_->in_fd, buffer.data(), buffer.size());
  if (count > 0) {
    decoder_.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    return;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // The terminal is gone: end as on a hang-up.
  signal_bridge.end_requested = 1;
}

std::optional<BiosKey> TerminalIo::NextKey() {
  std::optional<BiosKey> key = decoder_.Next(false);
  if (!key && decoder_.has_pending()) {
    // Esc alone, or the start of a longer key: the rest, if any, follows at once.
    const auto deadline = steady_clock::now() + kEscapeWait;
    while (!key && decoder_.has_pending() && signal_bridge.end_requested == 0) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0) break;
      ReadInput(left);
      key = decoder_.Next(false);
    }
    if (!key) key = decoder_.Next(true);
  }
  if (signal_bridge.end_requested != 0) throw ProgramEnd{kCtrlCExitCode};
  // Ctrl-C ends the program as DOS does when it notices one.
  if (key && key->character == 3) throw ProgramEnd{kCtrlCExitCode};
  return key;
}

std::optional<BiosKey> TerminalIo::PollKey() {
  CheckSignals();
  // A program that does nothing but poll waits a little each time instead of spinning.
  const bool idle = ++idle_polls_ > kBusyPolls;
  ReadInput(idle ? kIdlePollWait : milliseconds{0});
  std::optional<BiosKey> key = NextKey();
  if (key) idle_polls_ = 0;
  return key;
}

BiosKey TerminalIo::WaitKey() {
  for (;;) {
    CheckSignals();
    if (auto key = NextKey()) return *key;
    // Woken by input or by a signal; a skipped flush is made up within its interval.
    ReadInput(deferred_ ? std::optional<milliseconds>(kFlushInterval) : std::nullopt);
  }
}

void TerminalIo::Finish(const VideoAdapter& video) {
  Flush(video, true);
  terminal_->Restore();
  WriteAll(STDOUT_FILENO, FinalScreenText(video));
}

std::unique_ptr<HostConsoleIo> MakeInteractiveIo() {
  try {
    return std::make_unique<TerminalIo>();
  } catch (const std::runtime_error&) {
    return std::make_unique<NonInteractiveIo>();
  }
}

bool TerminalIo::EndRequested() const {
  return signal_bridge.end_requested != 0;
}

}  // namespace dkl
