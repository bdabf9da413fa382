// The run state: set at start-up and by the command line, read-only afterwards except the totals.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace dkl {

inline constexpr std::size_t kConfigDirectoryMax = 39;

struct RunState {
  Text<kConfigDirectoryMax> ConfigDirectory;
  Text<> ListPath;
  Text<> CommentPath;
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
  int64_t ArchiveCount = 0;  // 64-bit like the byte counts: a walk passes 32,767 archives
  int64_t BytesBefore = 0;   // 64-bit: a collection passes 2 GiB
  int64_t BytesAfter = 0;
};

}  // namespace dkl
