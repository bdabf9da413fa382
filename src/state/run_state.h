// The run state: set at start-up and by the command line, read-only afterwards except the totals.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "state/list_source.h"

namespace dkl {

inline constexpr std::size_t kConfigDirectoryMax = 39;

struct RunState {
  Text<kConfigDirectoryMax> ConfigDirectory;
  Text<> ListPath;
  Text<> CommentPath;
  ListSource list_source;  // where ListPath and CommentPath come from
  Text<> StartDirectory;  // e.g. C:\UTIL
  bool WalkMode = false;
  Text<> DriveText;  // "C:", or ":" alone after a trailing /a
  Text<> SingleArchiveName;
  Text<> ArchiverCommand;
  Text<> CompanionCommand;
  Text<> VersionText;
  Text<> NoticeText;
};

// Run-wide counters; CleanArchive is their only writer.
struct RunTotals {
  int16_t ArchiveCount = 0;
  int64_t BytesBefore = 0;  // 64-bit: a collection passes 2 GiB
  int64_t BytesAfter = 0;
};

}  // namespace dkl
