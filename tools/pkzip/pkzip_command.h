// The archiver's command line:
//   pkzip ARCHIVE -d @LISTFILE | NAME ...   delete the members that match
//   pkzip ARCHIVE -z                        set the archive comment from standard input
// Options are case-blind and may stand anywhere; the first other word is the archive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/result.h"

namespace dkl::tools {

enum class PkzipAction { kDelete, kComment };

struct PkzipCommand {
  PkzipAction action = PkzipAction::kDelete;
  std::string archive;                  // as typed
  std::vector<std::string> names;       // as typed, in order
  std::vector<std::string> list_files;  // as typed, without the '@'
};

Result<PkzipCommand> ParsePkzipCommand(const std::vector<std::string_view>& words);

extern const char* const kPkzipUsage;

}  // namespace dkl::tools
