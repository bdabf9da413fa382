/*
 * Turns the archiver's words into a PkzipCommand, or into a usage failure whose text says what is
 * wrong. One pass sorts the words into action, archive, names and list files; checks that need the
 * whole line, such as whether the action fits the names, wait until the pass is over. Nothing here
 * touches the disk or converts text.
 */
#include "pkzip_command.h"

#include <optional>

namespace dkl::tools {

// The extern declaration in the header gives this const pointer external linkage; without it,
// other sources could not link to it.
const char* const kPkzipUsage =
    "Usage: pkzip ARCHIVE -d @LISTFILE    delete the members the list file names\n"
    "       pkzip ARCHIVE -d NAME ...     delete the members named\n"
    "       pkzip ARCHIVE -z <COMMENT     set the archive comment from standard input\n"
    "Names use DOS wildcards, case-blind; a name without a folder matches in every folder.\n"
    "A name ending in / or \\ takes that folder's whole tree (__MACOSX/); a name that is no\n"
    "8.3 pattern (.DS_Store, ._*) matches long names, * over dots too.\n"
    "The archive keeps its date, permissions and owner.\n"
    "Exit codes: 0 done, 1 usage, 2 not found, 3 not a usable ZIP archive,\n"
    "            4 comment too long, 5 read or write failure (the archive is unchanged).";

namespace {

Failure UsageFailure(std::string text) {
  return {FailureKind::kUsage, std::move(text)};
}

}  // namespace

Result<PkzipCommand> ParsePkzipCommand(const std::vector<std::string_view>& words) {
  PkzipCommand command;
  std::optional<PkzipAction> action;
  bool have_archive = false;
  // For example, "-d A.ZIP @L B*" gives the action kDelete, the archive "A.ZIP", the list file "L"
  // and the name "B*".
  for (const std::string_view word : words) {
    std::optional<PkzipAction> named;
    if (word == "-d" || word == "-D") named = PkzipAction::kDelete;
    if (word == "-z" || word == "-Z") named = PkzipAction::kComment;
    if (named) {
      // Repeating one action is accepted, in either case ("-d -D"); only two different ones clash.
      if (action && *action != *named) return UsageFailure("-d and -z cannot be used together");
      action = named;
      continue;
    }
    // The first word that is no option is the archive, whatever it starts with: an archive
    // named "-D.ZIP" is cleaned like any other.
    if (!have_archive) {
      command.archive = std::string(word);
      have_archive = true;
    } else if (word.size() >= 2 && word[0] == '-') {
      // A lone "-" is too short to be an option and becomes a name, as does an empty word once the
      // archive is known.
      return UsageFailure("unknown option " + std::string(word));
    } else if (!word.empty() && word[0] == '@') {
      if (word.size() == 1) return UsageFailure("@ must be followed by a list file");
      command.list_files.emplace_back(word.substr(1));
    } else {
      command.names.emplace_back(word);
    }
  }
  if (!have_archive) return UsageFailure("no archive named");
  if (!action) return UsageFailure("no action: -d or -z");
  command.action = *action;
  // A list file counts as names unread, so one that turns out to hold no pattern still passes this
  // check.
  const bool has_names = !command.names.empty() || !command.list_files.empty();
  if (command.action == PkzipAction::kDelete && !has_names) {
    return UsageFailure("-d needs @LISTFILE or names");
  }
  if (command.action == PkzipAction::kComment && has_names) {
    return UsageFailure("-z takes no names");
  }
  return command;
}

}  // namespace dkl::tools
