// The run state: set at start-up and by the command line, read-only afterwards except the totals
// and what the walk has told.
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
  // The full DOS paths of the list and comment files the start-up check found, for the folders
  // of a walk that have none of their own when ListPath and CommentPath are relative.
  Text<> CheckedListPath;
  Text<> CheckedCommentPath;
  // The folder (full DOS path) whose own list or comment file was last told as passed over, so
  // a folder's is told once however many archives it holds.
  Text<> PassedOverListsIn;
  Text<> StartDirectory;  // e.g. C:\UTIL
  bool WalkMode = false;
  Text<> DriveText;  // "C:", or ":" alone after a trailing /a
  Text<> SingleArchiveName;
  bool Preview = false;  // /p: the commands run on private copies, and nothing is changed
  // What the commands do can be known: the shipped interpreter and tools run them, and record
  // it, or none run at all (an empty COMSPEC). Another archiver's work is unknown.
  bool RecordKnown = false;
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

// The bytes the run saved, wrapping as the 64-bit counters do.
inline int64_t Saving(const RunTotals& totals) {
  return static_cast<int64_t>(static_cast<uint64_t>(totals.BytesBefore) -
                              static_cast<uint64_t>(totals.BytesAfter));
}

// What a run could not do, for its closing line and exit code: archives it did not clean (a
// command failed, or in a walk the archive did not open), and what a walk left out.
struct RunShortfall {
  int64_t NotCleaned = 0;
  int64_t FoldersLeftOut = 0;   // folders not entered
  int64_t ArchivesLeftOut = 0;  // *.ZIP names not offered to the cleaning
  // A preview's archives this user may not write (counted in NotCleaned too), and what a clean
  // of them by a user who may would save.
  int64_t NotWritable = 0;
  int64_t NotWritableSaving = 0;
};

}  // namespace dkl
