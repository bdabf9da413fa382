// The command interpreter's reading of "/C text": the words of one command, and where its
// standard input and output go. Blanks and tabs separate words; "<file", ">file" and ">>file"
// redirect, with or without blanks after the sign, anywhere on the line, the last of each kind
// counting. There are no quotes, variables, pipes or batch files: every other character stands
// for itself, so nothing on the line is ever read by a host shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/result.h"

namespace dkl::tools {

struct CommandLine {
  std::vector<std::string> words;  // the program first; empty for a blank line
  std::optional<std::string> input;
  std::optional<std::string> output;
  bool append = false;  // output by ">>"

  bool operator==(const CommandLine&) const = default;
};

// The text after "/C" (case-blind, blanks before it allowed, the text may follow at once) in
// the interpreter's arguments, joined by blanks when they come as several words.
Result<std::string> CommandTextOf(const std::vector<std::string_view>& arguments);

Result<CommandLine> ParseCommandLine(std::string_view text);

// Whether a redirection names the null device: "nul" in any case, with or without a colon, an
// extension or a folder.
bool IsNullDevice(std::string_view name);

}  // namespace dkl::tools
