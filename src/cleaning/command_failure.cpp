#include "cleaning/command_failure.h"

#include <array>
#include <utility>

#include "platform/interpreter_codes.h"

namespace dkl {

namespace {

// The exit codes of the bundled archiver and companion tool (deklutr-tools(1)).
namespace tool_exit {
constexpr uint8_t kUsage = 1;
constexpr uint8_t kNotFound = 2;      // the archive, or for a deletion also its list file
constexpr uint8_t kBadArchive = 3;    // not a ZIP archive, damaged, or of a kind not rewritten
constexpr uint8_t kBadInput = 4;      // the list or the comment cannot be used
constexpr uint8_t kReadOrWrite = 5;   // the archive stays as it was
constexpr uint8_t kBytesBefore = 6;   // bytes before the first member its offsets do not count
constexpr uint8_t kInUse = 7;         // another program held the archive's lock
constexpr uint8_t kNoSpace = 8;       // the edit needs more room than the disk leaves its users
constexpr uint8_t kBeingWritten = 9;  // another program has the archive open for writing
}  // namespace tool_exit

std::string ExitReason(CleanCommand command, std::string_view tool, uint8_t code) {
  switch (code) {
    case tool_exit::kUsage:
      return "command refused";
    case tool_exit::kNotFound:
      // The archive was measured just before, so what a deletion misses is its list.
      return command == CleanCommand::kDelete ? "list file missing" : "not found";
    case tool_exit::kBadArchive:
      return "damaged or not a ZIP archive";
    case tool_exit::kBadInput:
      if (command == CleanCommand::kDelete) return "list file unusable";
      return command == CleanCommand::kComment ? "comment unusable" : "command refused";
    case tool_exit::kReadOrWrite:
      return "read or write failure";
    case tool_exit::kBytesBefore:
      return "bytes before the first member";
    case tool_exit::kInUse:
      return "in use by another program";
    case tool_exit::kNoSpace:
      return "not enough free space";
    case tool_exit::kBeingWritten:
      return "being written by another program";
    case interpreter_exit::kOutputFailed:
      return "output cannot be written";
    case interpreter_exit::kInputMissing:
      return command == CleanCommand::kComment ? "comment file missing" : "input file missing";
    case interpreter_exit::kCannotRun:
    case interpreter_exit::kNoProgram:
      return std::string(tool) + " not found";
    default:
      return std::string(tool) + " exit code " + std::to_string(code);
  }
}

// The DOS errors a clean meets with words of their own; any other is named by its number.
constexpr std::array<std::pair<uint16_t, std::string_view>, 6> kDosErrorWords = {{
    {dos_error::kFileNotFound, "not found"},
    {dos_error::kPathNotFound, "path not found"},
    {dos_error::kTooManyOpenFiles, "too many open files"},
    {dos_error::kAccessDenied, "access denied"},
    {dos_error::kWriteProtected, "write-protected"},
    {dos_error::kDriveNotReady, "drive not ready"},
}};

}  // namespace

std::string DosErrorWords(uint16_t error) {
  for (const auto& [code, words] : kDosErrorWords) {
    if (code == error) return std::string(words);
  }
  return "DOS error " + std::to_string(error);
}

bool EndedAsToolRefusal(const CommandRun& run) {
  return run.kind == CommandRun::Kind::kRan && !run.end.unknown && !run.end.stopped &&
         run.end.code >= tool_exit::kUsage && run.end.code <= tool_exit::kBytesBefore;
}

std::optional<std::string> FailureReason(CleanCommand command, std::string_view tool,
                                         const CommandRun& run,
                                         std::optional<std::string_view> told) {
  switch (run.kind) {
    case CommandRun::Kind::kRan:
      if (run.end.unknown) return std::string(tool) + " result unknown";
      if (run.end.stopped) return std::string(tool) + " stopped";
      if (run.end.code == 0) return std::nullopt;
      if (told && !told->empty() && EndedAsToolRefusal(run)) return std::string(*told);
      return ExitReason(command, tool, run.end.code);
    case CommandRun::Kind::kNotStarted:
      return run.start_error == dos_error::kNotEnoughMemory
                 ? "not enough memory for the command interpreter"
                 : "command interpreter not started";
    case CommandRun::Kind::kNameUnsafe:
      return "name cannot be passed to a command";
    case CommandRun::Kind::kListUnsafe:
      return "list path cannot be passed to a command";
    case CommandRun::Kind::kCommentUnsafe:
      return "comment path cannot be passed to a command";
    case CommandRun::Kind::kTooLong:
      return "command line too long";
    case CommandRun::Kind::kListMissing:
      return "list file missing";
    case CommandRun::Kind::kCommentMissing:
      return "comment file missing";
  }
  return std::nullopt;
}

}  // namespace dkl
