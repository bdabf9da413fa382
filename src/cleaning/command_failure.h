// Why the commands for an archive did not clean it, in a few words for the log and the user:
// read from what each command's run gave back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/children.h"

namespace dkl {

// The three commands in the order they run.
enum class CleanCommand : uint8_t { kDelete, kComment, kBadges };

// What became of one command.
struct CommandRun {
  enum class Kind : uint8_t {
    kRan,         // started and ended: see `end`
    kNotStarted,  // the interpreter could not be started: `start_error`
    kNameUnsafe,  // not run: the archive name cannot stand in a command
    kListUnsafe,  // not run: the list path cannot
    kCommentUnsafe,
    kTooLong,      // not run: the command line is longer than a command tail holds
    kListMissing,  // not run: the list file is not there, so the others may not run either
    kCommentMissing,
  };
  Kind kind = Kind::kRan;
  uint16_t start_error = 0;
  ChildEnd end;

  static CommandRun Ended(ChildEnd end) { return {Kind::kRan, 0, end}; }
  static CommandRun NotStarted(uint16_t error) { return {Kind::kNotStarted, error, {}}; }
  static CommandRun NotRun(Kind why) { return {why, 0, {}}; }
};

// A DOS error code in a few words for the log and the user ("access denied").
std::string DosErrorWords(uint16_t error);

// Whether the command ran and ended with one of the bundled tools' own failure codes, for which
// a bundled tool records its reason.
bool EndedAsToolRefusal(const CommandRun& run);

// Nothing when the command did its work (or had nothing to do); else the reason. `tool` is the
// program the command names ("PkZip"). A bundled tool's own reason (`told`, from its record) is
// the reason; without it the reason is guessed from the exit code, as for another archiver.
std::optional<std::string> FailureReason(CleanCommand command, std::string_view tool,
                                         const CommandRun& run,
                                         std::optional<std::string_view> told = std::nullopt);

}  // namespace dkl
