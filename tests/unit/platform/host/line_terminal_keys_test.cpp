#include "platform/host/line_terminal_keys.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/run_signals.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using std::chrono::milliseconds;
using testing::ForEachCase;
using testing::TestCase;

// A pseudo-terminal: the test types on its master side, the keys are read on its slave side.
class Pty {
 public:
  Pty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "no pty";
  }
  ~Pty() {
    ::close(master_);
    ::close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int slave() const { return slave_; }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios Modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(LineTerminalKeys, KeyByKeyWithoutEchoKeepingTheInterruptKeysThenAsFound) {
  const Pty pty;
  const termios found = pty.Modes();
  {
    const LineTerminalKeys keys(pty.slave());
    const termios taken = pty.Modes();
    EXPECT_EQ(taken.c_lflag & ICANON, 0U);
    EXPECT_EQ(taken.c_lflag & ECHO, 0U);
    EXPECT_NE(taken.c_lflag & ISIG, 0U);
    EXPECT_EQ(taken.c_cc[VMIN], 1);
    EXPECT_EQ(taken.c_cc[VTIME], 0);
    // Nothing else changes: output, input translation, the interrupt characters.
    EXPECT_EQ(taken.c_iflag, found.c_iflag);
    EXPECT_EQ(taken.c_oflag, found.c_oflag);
    EXPECT_EQ(taken.c_lflag | ICANON | ECHO, found.c_lflag | ICANON | ECHO);
    EXPECT_EQ(taken.c_cc[VINTR], found.c_cc[VINTR]);
  }
  EXPECT_TRUE(SameModes(pty.Modes(), found));
}

// What is typed, and the keys it gives, each as soon as it is typed: no Enter after it.
TEST(LineTerminalKeys, EachKeyComesAsItIsTyped) {
  using Keys = std::vector<std::pair<int, int>>;
  const std::vector<TestCase<std::string, Keys>> cases = {
      {"\x1b", {{27, 0x01}}},  // Esc alone, after its short wait
      {"x", {{'x', 0}}},
      {"\x1b[A", {{0, 72}}},  // not Esc: the Up key
      {"\x1bOP", {{0, 59}}},  // F1
      {"ab", {{'a', 0}, {'b', 0}}},
  };
  const Pty pty;
  LineTerminalKeys keys(pty.slave());
  ForEachCase(cases, [&](const TestCase<std::string, Keys>& c) {
    pty.Type(c.in);
    Keys got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < c.out.size() && std::chrono::steady_clock::now() < deadline) {
      if (const std::optional<BiosKey> key = keys.Poll(milliseconds(10))) {
        got.emplace_back(key->character, key->scan);
      }
    }
    EXPECT_EQ(got, c.out);
    EXPECT_FALSE(keys.Poll(milliseconds(0)).has_value());  // nothing more
  });
}

// A run killed by a fatal signal gives its terminal back as it found it.
TEST(LineTerminalKeys, AFatalSignalGivesTheTerminalBack) {
  const Pty pty;
  const termios found = pty.Modes();
  int ready[2] = {-1, -1};
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t run = ::fork();
  if (run == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    WatchRunSignals(SignalWatch::kLineKeys);
    const LineTerminalKeys keys(pty.slave());
    ::close(ready[1]);  // taken: the test looks at the modes now
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 0);
  ::close(ready[0]);
  EXPECT_FALSE(SameModes(pty.Modes(), found));
  ::kill(run, SIGQUIT);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT);
  EXPECT_TRUE(SameModes(pty.Modes(), found));
}

}  // namespace
}  // namespace dkl
