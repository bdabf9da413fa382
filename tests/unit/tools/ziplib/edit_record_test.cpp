/*
 * Checks the tab-separated lines that tell another program what an edit did, from the spelling of
 * one name up to the closing lines of a whole edit. RecordName and RecordLine are compared as
 * plain strings. The tests that write give EditRecord the number of a pipe's write end as text,
 * then read the other end back with Drain and compare it byte for byte. The pipe does not block,
 * so reading stops once it is empty although its write end is still open.
 */
#include "edit_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "support/table_cases.h"

namespace dkl::tools {
namespace {

using dkl::testing::ExpectCases;
using dkl::testing::TestCase;

// What is left in the pipe, read without waiting.
std::string Drain(int fd) {
  std::string bytes;
  char chunk[8192];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    // An empty pipe gives -1 here while its write end is open, and 0 once that is closed. On a
    // blocking pipe this read would hang, since the test itself holds the write end.
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

struct Pipe {
  Pipe() {
    int ends[2] = {-1, -1};
    // The flag covers both ends, so a write to a full pipe fails too instead of hanging the test.
    // It is EXPECT because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

TEST(RecordName, WritesANameAsThePlainLinesWriteHostPaths) {
  using In = std::tuple<std::string_view, bool>;
  // The bool says the name's bytes are UTF-8: valid sequences then pass as they are and a stray
  // byte is spelled out, FF as \xFF. Otherwise bytes above 127 are converted, 82h to é and E9h to
  // Θ. A backslash is doubled, so a name's own text cannot pass for an escape.
  const TestCase<In, std::string> cases[] = {
      {{"FILE_ID.DIZ", false}, "FILE_ID.DIZ"},
      {{"sub/\x82t\xE9.TXT", false}, "sub/\xC3\xA9t\xCE\x98.TXT"},  // code page 437
      {{"TAB\tLF\nCR\r", false}, "TAB\\tLF\\nCR\\r"},
      {{"a\\b", false}, "a\\\\b"},
      // Control bytes stay controls, not the glyphs a PC screen shows for them.
      {{"\x01\x1B[0m\x7F", false}, "\\x01\\x1B[0m\\x7F"},
      {{"caf\xC3\xA9", true}, "caf\xC3\xA9"},
      {{"bad\xFFutf8", true}, "bad\\xFFutf8"},
  };
  ExpectCases(cases, [](std::string_view name, bool utf8) { return RecordName(name, utf8); });
}

TEST(RecordLine, JoinsFieldsAndCutsOnlyWhatCannotFit) {
  EXPECT_EQ(RecordLine({"removed", "A.NFO", "10", "20"}), "removed\tA.NFO\t10\t20\n");
  EXPECT_EQ(RecordLine({"unchanged"}), "unchanged\n");

  // Names of every kind of piece, so that a cut would split one if it could.
  for (const std::string piece : {"a", "\\x01", "\\\\", "\xE2\x96\x91"}) {
    std::string name;
    while (name.size() < 2 * kMaxRecordLineBytes) name += piece;
    const std::string line = RecordLine({"removed", name, "123", "456"});
    SCOPED_TRACE(piece);
    EXPECT_LE(line.size(), kMaxRecordLineBytes);
    // The cut may not be wasteful either: with the four-byte piece \x01 the line must be longer
    // than the limit less 8, so at most 7 bytes go unused.
    EXPECT_GT(line.size(), kMaxRecordLineBytes - piece.size() - 4);
    EXPECT_TRUE(line.ends_with("\\...\t123\t456\n"));
    // 8 is the length of "removed" and its tab, so this is the part of the name before the cut
    // mark.
    const std::string kept = line.substr(8, line.find("\\...\t") - 8);
    // A whole number of pieces means that no escape and no UTF-8 character was split.
    EXPECT_EQ(kept.size() % piece.size(), 0u);
    EXPECT_EQ(name.substr(0, kept.size()), kept);
  }
}

TEST(EditRecord, TakesOnlyADescriptorOpenForWriting) {
  Pipe pipe;
  const std::string readable = std::to_string(pipe.read_end.get());
  const std::string writable = std::to_string(pipe.write_end.get());
  // An O_PATH descriptor is open, yet write refuses it, so being open is not enough to be
  // accepted.
  const UniqueFd path_only(open("/", O_PATH | O_CLOEXEC));
  // Counts on the test process having nothing open at a number this high.
  const std::string closed = std::to_string(pipe.write_end.get() + 100);
  // Leading zeros are accepted, but a sign, a blank or trailing text is not. 99999999999 is above
  // 2147483647, the largest 32-bit int.
  const TestCase<std::string, bool> cases[] = {
      {writable, true},
      {"0" + writable, true},
      {"", false},
      {readable, false},
      {std::to_string(path_only.get()), false},
      {closed, false},
      {"-1", false},
      {" " + writable, false},
      {writable + "x", false},
      {"abc", false},
      {"99999999999", false},
  };
  ExpectCases(cases,
              [](const std::string& value) { return EditRecord::FromValue(value).has_value(); });
}

TEST(EditRecord, WritesEachLineWholeAndSurvivesAGoneReader) {
  Pipe pipe;
  const std::optional<EditRecord> record =
      EditRecord::FromValue(std::to_string(pipe.write_end.get()));
  ASSERT_TRUE(record);
  record->Write({"comment", "replaced"});
  record->Write({"size", "1234"});
  EXPECT_EQ(Drain(pipe.read_end.get()), "comment\treplaced\nsize\t1234\n");

  // The program gone: the tool carries on (no SIGPIPE ends it) and nothing is said.
  pipe.read_end = UniqueFd();
  record->Write({"size", "1"});
  // Getting here is the check: by default SIGPIPE would have ended the whole test process.
  SUCCEED();
}

TEST(WriteEditEnd, SaysWhatTheEditDidBeyondItsPlanAndEndsWithTheSize) {
  Pipe pipe;
  const std::optional<EditRecord> record =
      EditRecord::FromValue(std::to_string(pipe.write_end.get()));
  ASSERT_TRUE(record);
  struct Case {
    std::string name;
    EditOutcome outcome;
    AppliedEdit applied;
    std::size_t trailer;
    std::string lines;
  };
  const Case cases[] = {
      {"nothing", EditOutcome::kUnchanged, {.size_bytes = 99}, 0, "unchanged\nsize\t99\n"},
      // A trailer the plan would drop stays where nothing was written.
      {"unwritten trailer",
       EditOutcome::kUnchanged,
       {.size_bytes = 99},
       5,
       "unchanged\nsize\t99\n"},
      {"edited", EditOutcome::kRewritten, {.size_bytes = 80}, 5, "trailer\t5\nsize\t80\n"},
      {"leftovers only",
       EditOutcome::kRewritten,
       {.size_bytes = 70, .leftover_bytes = 300, .zip64_before = true},
       0,
       "leftovers\t300\nzip64\tremoved\nsize\t70\n"},
      // A preview past what the real run would refuse says so.
      {"unwritable",
       EditOutcome::kRewritten,
       {.size_bytes = 60, .unwritable = "read-only"},
       0,
       "unwritable\tread-only\nsize\t60\n"},
  };
  // The cases share one pipe, so Drain must empty it each time or a case would see lines of the
  // one before.
  dkl::testing::ForEachCase(cases, [&](const Case& c) {
    WriteEditEnd(*record, c.outcome, c.applied, c.trailer);
    EXPECT_EQ(Drain(pipe.read_end.get()), c.lines);
  });
}

}  // namespace
}  // namespace dkl::tools
