// The command interpreter's reading of its arguments and of the command line: the words it
// runs never hold a blank or a redirection sign, and nothing it redirects to is empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dkl;
  const std::string_view input = fuzz::AsText(data, size);
  // NUL bytes split the input into the words the interpreter was started with.
  std::vector<std::string_view> arguments;
  for (std::string_view rest = input;;) {
    const auto [word, after] = fuzz::SplitAtNul(rest);
    arguments.push_back(word);
    if (word.size() == rest.size()) break;
    rest = after;
  }
  const Result<std::string> text = tools::CommandTextOf(arguments);
  const std::string_view line = text.ok() ? std::string_view(text.value()) : input;

  const Result<tools::CommandLine> parsed = tools::ParseCommandLine(line);
  if (!parsed.ok()) return 0;
  auto plain_word = [](std::string_view word) {
    return !word.empty() && word.find_first_of(" \t\r\n<>|") == std::string_view::npos;
  };
  for (const std::string& word : parsed.value().words) FUZZ_CHECK(plain_word(word));
  if (parsed.value().input) FUZZ_CHECK(plain_word(*parsed.value().input));
  if (parsed.value().output) FUZZ_CHECK(plain_word(*parsed.value().output));
  FUZZ_CHECK(!parsed.value().append || parsed.value().output);
  for (const std::string& word : parsed.value().words) tools::IsNullDevice(word);
  return 0;
}
