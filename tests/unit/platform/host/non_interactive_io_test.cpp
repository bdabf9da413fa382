/*
 * Exercises keyboard input, plain output and the final screen of a run without a terminal, using
 * pipes and a clock set by hand. Input tests write bytes to a Pipe and take keys from its read end
 * through NonInteractiveIo; output tests pass a write end to NonInteractiveIo or PlainStreams and
 * compare what the pipe collected. Whether the write end is still open matters throughout, since
 * that separates silent input from ended input. The FinalScreenText tests need no pipe: they fill
 * a VideoAdapter and compare the text made from it.
 */
#include "platform/host/non_interactive_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/final_screen.h"
#include "platform/host/plain_streams.h"
#include "platform/runtime.h"
#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::ScopedEnv;
using testing::TestCase;

// A pipe standing in for standard input or output.
class Pipe {
 public:
  Pipe() {
    // Throws because gtest's ASSERT macros return from the function, which a constructor does not
    // allow.
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  // The test's own thread reads the pipe later, so the bytes must fit the pipe's buffer or this
  // write would block. A failed ASSERT leaves only this method, not the test.
  void Write(const std::string& bytes) const {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // The -1 makes a second close do nothing. Without it the destructor could close a descriptor
    // number that has since been given to something else.
    fds_[1] = -1;
  }
  void CloseRead() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  std::string ReadAll() {
    // read() reports the end only when no writer is left, so the loop below would block with this
    // end open. Call this after the code under test has written everything.
    CloseWrite();
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A clock that moves only when the test says so.
struct ManualClock {
  Clock::time_point now{};
  std::function<Clock::time_point()> Function() {
    // The function reads now through this pointer at each call, so later changes to now are seen.
    // The ManualClock must stay in place and outlive the object that holds the function.
    return [this] { return now; };
  }
};

std::vector<std::pair<int, int>> PollAll(NonInteractiveIo& io) {
  std::vector<std::pair<int, int>> keys;
  while (const auto key = io.PollKey()) keys.emplace_back(key->character, key->scan);
  return keys;
}

TEST(NonInteractiveIo, StandardInputBytesAreTheKeys) {
  const std::vector<TestCase<std::string, std::vector<std::pair<int, int>>>> cases = {
      {"Y", {{'Y', 0}}},
      {"\r\x1B", {{13, 0}, {27, 0}}},
      {std::string("\0H", 2), {{0, 'H'}}},  // 0 and the next byte: one extended key
      {std::string("ab\0Pc", 5), {{'a', 0}, {'b', 0}, {0, 'P'}, {'c', 0}}},
      {std::string("\0\0", 2), {{0, 0}}},
      {std::string("x\0", 2), {{'x', 0}, {0, 0}}},  // a lone 0 at the end of input
      {"\x82\xFF", {{0x82, 0}, {0xFF, 0}}},
      {"", {}},
  };
  ExpectCases(cases, [](const std::string& bytes) {
    Pipe input;
    input.Write(bytes);
    // Closing before the poll settles the lone 0 in "x\0": it becomes {0, 0}, because no scan code
    // can follow. On an open pipe it would be held back, as the next test shows.
    input.CloseWrite();
    NonInteractiveIo io({.input_fd = input.read_end()});
    return PollAll(io);
  });
}

TEST(NonInteractiveIo, AnExtendedKeyWaitsForItsScanCode) {
  Pipe input;
  NonInteractiveIo io({.input_fd = input.read_end()});
  input.Write(std::string("\0", 1));
  // The 0 has been read but gives no key yet. It must be kept for the next poll, or the H would
  // arrive as a plain character.
  EXPECT_FALSE(io.PollKey().has_value());
  input.Write("H");
  const auto key = io.PollKey();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->character, 0);
  EXPECT_EQ(key->scan, 'H');
}

TEST(NonInteractiveIo, WaitingGivesTheNextKeyThenEnterOnceInputHasEnded) {
  Pipe input;
  input.Write("q");
  input.CloseWrite();
  NonInteractiveIo io({.input_fd = input.read_end()});
  EXPECT_EQ(io.WaitKey().character, 'q');
  for (int i = 0; i < 3; ++i) {
    const BiosKey enter = io.WaitKey();
    EXPECT_EQ(enter.character, 13);
    // The scan code tells this Enter from a carriage return in the input, which comes with scan 0.
    EXPECT_EQ(enter.scan, 0x1C);
  }
}

TEST(NonInteractiveIo, WithoutWaitsAPromptTakesWhatIsThereOrEnterAtOnce) {
  // Standard input that stays open and silent, as `sleep 20 | deklutr`: nothing may block.
  Pipe input;
  NonInteractiveIo io({.input_fd = input.read_end(), .wait_for_keys = false});
  EXPECT_EQ(io.WaitKey().character, 13);
  input.Write(std::string("x\0H", 3));
  EXPECT_EQ(io.WaitKey().character, 'x');
  // Both keys were written at once, so the first wait must leave the bytes after x for this one.
  const BiosKey extended = io.WaitKey();
  EXPECT_EQ(extended.character, 0);
  EXPECT_EQ(extended.scan, 'H');
  EXPECT_EQ(io.WaitKey().character, 13);
  // Keys still arrive between the waits, as Esc does for a walk.
  input.Write("\x1B");
  EXPECT_EQ(io.PollKey()->character, 27);
}

TEST(NonInteractiveIo, PollingAloneAfterTheEndOfInputEndsTheProgram) {
  Pipe input;
  input.CloseWrite();
  ManualClock clock;
  NonInteractiveIo io({.input_fd = input.read_end(),
                       .stuck_after = std::chrono::seconds(1),
                       .clock = clock.Function()});
  EXPECT_FALSE(io.PollKey().has_value());
  clock.now += std::chrono::milliseconds(900);
  EXPECT_FALSE(io.PollKey().has_value());
  // Something else in between: the watch starts again.
  io.NoteOtherService();
  // The new count starts at the next poll, not at the note. That poll comes at 1800 ms and the one
  // after at 2700 ms, 900 ms apart; counted from the note at 900 ms, the second would already be
  // past the limit.
  clock.now += std::chrono::milliseconds(900);
  EXPECT_FALSE(io.PollKey().has_value());
  clock.now += std::chrono::milliseconds(900);
  EXPECT_FALSE(io.PollKey().has_value());
  // Now 2800 ms, exactly one second after the poll at 1800 ms: reaching the limit is enough, it
  // need not be exceeded.
  clock.now += std::chrono::milliseconds(100);
  try {
    io.PollKey();
    // Reached only if PollKey returns; the expected way out is the ProgramEnd exception.
    ADD_FAILURE() << "the poll went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 255);
  }
}

TEST(NonInteractiveIo, PollingAnOpenInputIsNeverStuck) {
  Pipe input;  // the writer stays open: a key may still come
  ManualClock clock;
  NonInteractiveIo io({.input_fd = input.read_end(),
                       .stuck_after = std::chrono::milliseconds(1),
                       .clock = clock.Function()});
  // Each step is far beyond the 1 ms limit, so only the open write end keeps these polls from
  // ending the program.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(io.PollKey().has_value());
    clock.now += std::chrono::seconds(10);
  }
  input.Write("k");
  EXPECT_EQ(io.PollKey()->character, 'k');
}

TEST(NonInteractiveIo, NoColorAsksForTheMonochromeMode) {
  // NO_COLOR and the video mode asked for.
  const std::vector<TestCase<std::optional<std::string>, int>> cases = {
      {std::nullopt, 3}, {"", 3}, {"1", 7}, {"yes", 7}};
  // An empty NO_COLOR counts as not set and keeps mode 3; a value with text in it, whatever it
  // says, gives mode 7.
  ExpectCases(cases, [](const std::optional<std::string>& value) {
    const ScopedEnv no_color("NO_COLOR", value);
    return NonInteractiveIo().StartupVideoMode();
  });
}

TEST(NonInteractiveIo, FinishPrintsTheFinalScreen) {
  Pipe output;
  NonInteractiveIo io({.output_fd = output.write_end()});
  VideoAdapter video;
  const std::string text = " File DEKLUTR.LST not found.  Exiting";
  for (std::size_t i = 0; i < text.size(); ++i) {
    video.SetCellAt(static_cast<uint16_t>(i), 0, static_cast<uint16_t>(0x0700 | text[i]));
  }
  // The position is column, then row. Row 1 is below the text, so two rows are printed, the second
  // one empty, which gives the two line ends.
  video.SetCursor({0, 1});
  io.Finish(video);
  EXPECT_EQ(output.ReadAll(), text + "\n\n");
}

// --- Lines and the progress line of a run without its screen ---

TEST(PlainStreams, LinesGoToOutputAndTheProgressLineStandsApartOnError) {
  Pipe output;
  Pipe error;
  PlainStreams streams(
      {.output_fd = output.write_end(), .error_fd = error.write_end(), .progress = true});
  streams.WriteLine("first");
  streams.ShowProgress("1 archive, D:\\GAMES");
  streams.ShowProgress("2 archives");  // shorter: the rest of the longer one is blanked
  streams.WriteLine("second");         // the progress line is taken away and put back around it
  streams.Finish();
  EXPECT_EQ(output.ReadAll(), "first\nsecond\n");
  // The first text has 19 characters and the second 10, hence 9 blanks, after which the text is
  // written again to leave the cursor at its end. WriteLine wipes those 10 characters, prints its
  // line and shows them again; Finish wipes them for good.
  EXPECT_EQ(error.ReadAll(),
            "\r1 archive, D:\\GAMES"
            "\r2 archives" +
                std::string(9, ' ') +
                "\r2 archives"
                "\r" +
                std::string(10, ' ') +
                "\r"
                "\r2 archives"
                "\r" +
                std::string(10, ' ') + "\r");
}

TEST(PlainStreams, TheProgressLineNeverWrapsAndIsOnlyShownWhenAskedFor) {
  Pipe error;
  PlainStreams streams({.error_fd = error.write_end(), .progress = true});
  // Not a terminal: 80 columns, so 79 characters, a UTF-8 glyph counting as one.
  streams.ShowProgress("\xE2\x96\x88" + std::string(100, 'x'));
  // Of 101 characters 79 remain: the glyph and 78 x. They take 81 bytes, so a cut by bytes would
  // come out shorter.
  EXPECT_EQ(error.ReadAll(), "\r\xE2\x96\x88" + std::string(78, 'x'));

  Pipe quiet;
  PlainStreams without({.error_fd = quiet.write_end(), .progress = false});
  without.ShowProgress("nothing");
  without.Finish();
  EXPECT_EQ(quiet.ReadAll(), "");
}

// --- The final screen as text ---

void PutText(VideoAdapter& video, uint16_t column, uint16_t row, const std::string& text,
             uint8_t attribute = 0x07) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast to uint8_t, a byte such as 0xC9 would be sign-extended where char is
    // signed, and its high bits would overwrite the attribute.
    video.SetCellAt(static_cast<uint16_t>(column + i), row,
                    static_cast<uint16_t>((attribute << 8) | static_cast<uint8_t>(text[i])));
  }
}

TEST(FinalScreenText, RunsToTheLastTextOrTheCursorWhicheverIsLower) {
  struct Case {
    std::string name;
    std::vector<std::pair<uint16_t, std::string>> rows;  // row, text at column 0
    CursorPosition cursor;
    std::string expected;
  };
  // Rows 0 to the lower of the last text and the cursor each end in a newline. For "x" with the
  // cursor on row 30, the row is taken as 24: one line end after x and 24 for the empty rows make
  // 25.
  const std::vector<Case> cases = {
      {"blank screen", {}, {0, 0}, ""},
      {"cursor below the text", {{0, "Hello"}}, {5, 3}, "Hello\n\n\n\n"},
      {"text below the cursor", {{0, "A"}, {4, "B"}}, {0, 1}, "A\n\n\n\nB\n"},
      {"trailing blanks go, inner ones stay", {{0, "  a  b    "}}, {0, 0}, "  a  b\n"},
      {"the last row", {{24, "end"}}, {0, 0}, std::string(24, '\n') + "end\n"},
      {"a cursor off the screen counts as the last row",
       {{0, "x"}},
       {0, 30},
       "x" + std::string(25, '\n')},
      {"a blank screen shows nothing wherever the cursor is", {}, {0, 30}, ""},
      {"NUL shows as a blank", {{0, std::string("a\0b\0\0", 5)}}, {0, 0}, "a b\n"},
      {"frames and glyphs",
       {{0, "\xC9\xCD\xBB\x01\xB0"}},
       {0, 0},
       "\u2554\u2550\u2557\u263A\u2591\n"},
  };
  ForEachCase(cases, [](const Case& c) {
    VideoAdapter video;
    for (const auto& [row, text] : c.rows) PutText(video, 0, row, text);
    video.SetCursor(c.cursor);
    EXPECT_EQ(FinalScreenText(video), c.expected);
  });
}

TEST(FinalScreenText, ColouredBlanksAreBlank) {
  VideoAdapter video;
  PutText(video, 0, 0, "Title");
  PutText(video, 10, 0, "      ", 0x1F);  // a blue bar with nothing on it
  // A full row of blanks in reverse colours. If colour counted as content, the text would run on
  // to row 3.
  PutText(video, 0, 3, std::string(80, ' '), 0x70);
  EXPECT_EQ(FinalScreenText(video), "Title\n");
}

TEST(FinalScreenText, ReadsWhatTheDisplayShows) {
  VideoAdapter mono(AdapterKind::kVga, 7);
  mono.Store(kColourVideoSegment, 0, 0x0700 | 'C');  // not shown in mode 7
  mono.Store(kMonochromeVideoSegment, 0, 0x0700 | 'M');
  EXPECT_EQ(FinalScreenText(mono), "M\n");

  VideoAdapter tall;
  tall.LoadFont8x8();  // 50 rows on VGA
  PutText(tall, 79, 40, "z");
  // Row 40 exists only with the 8x8 font, so the row count must come from the adapter and not be
  // fixed at 25. The 79 blanks before z stay, as only trailing ones are dropped.
  EXPECT_EQ(FinalScreenText(tall), std::string(40, '\n') + std::string(79, ' ') + "z\n");
}

}  // namespace
}  // namespace dkl
