#include "platform/host/console_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ForEachCase;

TEST(PlanConsole, TheScreenOnlyWhereATerminalCanShowItAndWaitsOnlyForATerminal) {
  StandardStreams all_terminal;
  all_terminal.input_terminal = all_terminal.output_terminal = all_terminal.error_terminal = true;
  all_terminal.input_foreground = all_terminal.walk_asked = true;
  all_terminal.term = "xterm-256color";
  all_terminal.columns = 80;
  all_terminal.rows = 25;
  auto with = [&](auto change) {
    StandardStreams s = all_terminal;
    change(s);
    return s;
  };
  struct Case {
    std::string name;
    StandardStreams streams;
    bool screen;
    bool keys_from_terminal;
    bool wait_for_keys;
    bool progress;
    bool notice;
    bool line_keys;  // a walk writing lines reads its terminal key by key
  };
  const std::vector<Case> cases = {
      {"a terminal", all_terminal, true, true, true, false, false, true},
      {"a larger terminal", with([](auto& s) { s.columns = 132, s.rows = 43; }), true, true, true,
       false, false, true},
      {"size not known", with([](auto& s) { s.columns = s.rows = 0; }), true, true, true, false,
       false, true},
      {"input from a pipe", with([](auto& s) { s.input_terminal = false; }), true, false, false,
       false, false, false},
      {"output to a file", with([](auto& s) { s.output_terminal = false; }), false, false, true,
       true, false, true},
      {"output to a pipe, as to tee",
       with([](auto& s) { s.output_terminal = false, s.output_pipe = true; }), false, false, true,
       false, false, true},
      {"output to a file, error to a file",
       with([](auto& s) { s.output_terminal = s.error_terminal = false; }), false, false, true,
       false, false, true},
      {"output to a file, input from a file",
       with([](auto& s) { s.output_terminal = s.input_terminal = s.input_foreground = false; }),
       false, false, false, true, false, false},
      {"output to a file, in the background",
       with([](auto& s) { s.output_terminal = s.input_foreground = false; }), false, false, true,
       true, false, false},
      {"output to a file, not a walk",
       with([](auto& s) { s.output_terminal = s.walk_asked = false; }), false, false, true, true,
       false, false},
      {"no TERM", with([](auto& s) { s.term.reset(); }), false, false, true, true, false, true},
      {"empty TERM", with([](auto& s) { s.term = ""; }), false, false, true, true, false, true},
      {"TERM=dumb", with([](auto& s) { s.term = "dumb"; }), false, false, true, true, false, true},
      {"too narrow", with([](auto& s) { s.columns = 79; }), false, false, true, true, true, true},
      {"too short", with([](auto& s) { s.rows = 24; }), false, false, true, true, true, true},
      {"too small, not a walk", with([](auto& s) { s.rows = 24, s.walk_asked = false; }), false,
       false, true, true, true, false},
      {"nothing a terminal", StandardStreams{}, false, false, false, false, false, false},
  };
  ForEachCase(cases, [](const Case& c) {
    const ConsolePlan plan = PlanConsole(c.streams);
    EXPECT_EQ(plan.screen, c.screen);
    EXPECT_EQ(plan.keys_from_terminal, c.keys_from_terminal);
    EXPECT_EQ(plan.wait_for_keys, c.wait_for_keys);
    EXPECT_EQ(plan.progress, c.progress);
    EXPECT_EQ(!plan.notice.empty(), c.notice);
    EXPECT_EQ(plan.line_keys_from_terminal, c.line_keys);
  });
}

TEST(PlanConsole, ASmallTerminalIsToldWhatItHasAndWhatIsNeeded) {
  StandardStreams s;
  s.input_terminal = s.output_terminal = s.error_terminal = true;
  s.term = "xterm";
  s.columns = 70;
  s.rows = 20;
  EXPECT_EQ(PlanConsole(s).notice,
            "deklutr: the screen needs a terminal of at least 80x25 and this one is 70x20; "
            "writing lines instead");
}

}  // namespace
}  // namespace dkl
