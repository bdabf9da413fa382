/*
 * Runs the retry and full-transfer helpers against real descriptors: pipes, a temporary file and a
 * device that refuses writes. Each transfer comes back as a pair, the bytes moved and an errno
 * that is 0 when nothing failed, so a short count alone means the end was reached. The local pipe
 * type owns both ends, and a test closes one early to give its peer an end of file or a broken
 * pipe.
 */
#include "platform/posix/full_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "platform/posix/unique_fd.h"
#include "support/host_fixtures.h"

namespace dkl {
namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct Pipe {
  Pipe() {
    std::array<int, 2> ends{};
    EXPECT_EQ(::pipe(ends.data()), 0);
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

TEST(RetryOnEintrTest, MakesTheCallAgainOnlyForEintr) {
  int calls = 0;
  const int result = RetryOnEintr([&] {
    // Calls 1 and 2 fail with EINTR and call 3 returns 7, so exactly two retries are made.
    errno = ++calls < 3 ? EINTR : 0;
    return calls < 3 ? -1 : 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(calls, 3);

  calls = 0;
  EXPECT_EQ(RetryOnEintr([&] {
              ++calls;
              errno = EBADF;
              return -1;
            }),
            -1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(errno, EBADF);
}

TEST(FullIoTest, ReadFullTakesWhatComesInPiecesUntilTheEnd) {
  Pipe pipe;
  // The second piece comes after the first was read, so one read cannot take both.
  std::thread writer([&] {
    WriteFull(pipe.write_end.get(), "ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteFull(pipe.write_end.get(), "cde");
    // Closing the write end is what ends the read: the buffer still has room for three bytes, and
    // ReadFull would wait for them while a writer exists.
    pipe.write_end.Reset();
  });
  std::array<uint8_t, 8> buffer{};
  const FullIo read = ReadFull(pipe.read_end.get(), buffer);
  EXPECT_EQ(read.done, 5u);
  EXPECT_EQ(read.error, 0);
  writer.join();
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "abcde");
}

TEST(FullIoTest, PreadFullReadsAtItsOffsetAndLeavesThePosition) {
  testing::TempTree tree;
  const UniqueFd fd(::open(tree.File("f", "0123456789").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  std::array<uint8_t, 4> buffer{};
  const FullIo read = PreadFull(fd.get(), buffer, 8);  // only two bytes are left there
  EXPECT_EQ(read.done, 2u);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2), "89");
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

TEST(FullIoTest, FailuresGiveTheirErrnoAndWhatWasMoved) {
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(ReadFull(-1, buffer).error, EBADF);
  EXPECT_EQ(PreadFull(-1, buffer, 0).error, EBADF);

  const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  // Not all systems have this device; where it cannot be opened, this part is skipped.
  if (full.valid()) {
    const FullIo written = WriteFull(full.get(), Bytes("abc"));
    EXPECT_EQ(written.done, 0u);
    EXPECT_EQ(written.error, ENOSPC);
  }

  // A reader that went away: EPIPE, with SIGPIPE ignored as the program ignores it.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  Pipe pipe;
  pipe.read_end.Reset();
  EXPECT_EQ(WriteFull(pipe.write_end.get(), "x").error, EPIPE);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace dkl
