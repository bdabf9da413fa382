/*
 * Reads the interpreter's arguments into one parsed command by consuming a view of the text from
 * its front. CommandTextOf joins the arguments, checks for the switch and returns what follows it,
 * which ParseCommandLine splits into words and redirections. No state outlives a call, and bad
 * input comes back as a usage Failure.
 */
#include "command_line.h"

namespace dkl::tools {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool EndsWord(char c) {
  return IsBlank(c) || c == '<' || c == '>' || c == '|';
}

Failure SyntaxError() {
  return {FailureKind::kUsage, "Syntax error"};
}

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

// Gives an empty string when the text is at its end or starts with a blank or a sign;
// ParseCommandLine takes that as a missing redirection target.
std::string TakeWord(std::string_view& text) {
  std::size_t length = 0;
  while (length < text.size() && !EndsWord(text[length])) ++length;
  std::string word(text.substr(0, length));
  text.remove_prefix(length);
  return word;
}

}  // namespace

Result<std::string> CommandTextOf(const std::vector<std::string_view>& arguments) {
  std::string joined;
  for (const std::string_view argument : arguments) {
    if (!joined.empty()) joined += ' ';
    joined += argument;
  }
  std::string_view text = joined;
  SkipBlanks(text);
  if (text.size() < 2 || text[0] != '/' || (text[1] != 'C' && text[1] != 'c')) {
    return Failure{FailureKind::kUsage, "Usage: dos-command /C command"};
  }
  text.remove_prefix(2);
  return std::string(text);
}

Result<CommandLine> ParseCommandLine(std::string_view text) {
  CommandLine line;
  for (SkipBlanks(text); !text.empty(); SkipBlanks(text)) {
    const char sign = text.front();
    if (sign == '|') return Failure{FailureKind::kUsage, "Pipes are not supported"};
    if (sign == '<' || sign == '>') {
      text.remove_prefix(1);
      // The second sign must follow at once: "> >x" leaves an empty target and is a syntax error.
      const bool append = sign == '>' && !text.empty() && text.front() == '>';
      if (append) text.remove_prefix(1);
      SkipBlanks(text);
      std::string target = TakeWord(text);
      if (target.empty()) return SyntaxError();
      if (sign == '<') {
        line.input = std::move(target);
      } else {
        line.output = std::move(target);
        line.append = append;
      }
      continue;
    }
    // The first character here is neither blank nor a sign, so each pass consumes something and
    // the loop ends. "a>b" gives the word "a", then the output "b".
    line.words.push_back(TakeWord(text));
  }
  return line;
}

bool IsNullDevice(std::string_view name) {
  // As on DOS, the device is NUL in any folder and with any extension.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  // The closing colon went first because a colon also ends a folder here: "C:\X\NUL.TXT" comes
  // down to "NUL".
  const std::size_t folder_end = name.find_last_of("\\/:");
  if (folder_end != std::string_view::npos) name.remove_prefix(folder_end + 1);
  name = name.substr(0, name.find('.'));
  return name.size() == 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' &&
         (name[2] | 0x20) == 'l';
}

}  // namespace dkl::tools
