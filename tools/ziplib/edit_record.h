// What the archive tools tell the program that runs them, and how they preview an edit. Both are
// asked for through the environment; a tool run without these variables behaves as ever.
//
// DEKLUTR_RECORD_FD=<n>: an inherited descriptor open for writing (a pipe, or a file opened
// with O_APPEND). A value that is not a decimal number, or names no open descriptor, or one not
// open for writing, is ignored. After a successful run each tool appends to it one fact a line,
// each line made of tab-separated fields, starting with a kind word, ending in "\n", and written
// with one write() of at most 4,096 bytes (PIPE_BUF), so lines of tools that share the
// descriptor never mix:
//   removed<TAB>NAME<TAB>COMPRESSED<TAB>UNCOMPRESSED   each member pkzip -d deleted
//   comment<TAB>replaced | comment<TAB>unchanged        pkzip -z: whether the bytes differ
//   stripped<TAB>STAMPS<TAB>MEMBER_COMMENTS              nobadge: members that lost a stamp
//                                                        (extra field 0x0007, counted once a
//                                                        member) and members that lost a comment
//   leftovers<TAB>BYTES     what an interrupted edit had left before the directory, dropped
//   trailer<TAB>BYTES       bytes after the end record that the new comment left no room for
//   zip64<TAB>added | zip64<TAB>removed                 the archive's ZIP64 end records
//   unwritable<TAB>MESSAGE  a preview only: the real run would refuse the archive for want of
//                           write access (MESSAGE as a refusal's), and the rest of the record
//                           is what a clean by a user who may write it would do
//   unchanged               nothing was written: same bytes, same file, same time stamp
//   size<TAB>BYTES          always last: the archive's size after the run
// Sizes are decimal byte counts. NAME is the member's name made into UTF-8 (a name flagged as
// UTF-8 as stored, any other with its bytes 80h-FFh read as code page 437 and the rest as ASCII)
// and written as the host path on the program's plain lines is: "\\" for '\', "\t", "\n", "\r",
// and "\xHH" for every other control byte and every byte that is not UTF-8. A name too long for
// one line is cut and ends in "\...", which no written name holds. A failed run writes one line
// only, the reason the program that ran it gives for the archive (the exit code and message say
// as much to other callers):
//   refused<TAB>MESSAGE     MESSAGE in a few words, escaped as NAME is; for the causes scripts
//                           look for, exactly "read-only" (a file with no write bit),
//                           "not writable by this user" (write bits, none of them this
//                           user's), "split archive, not rewritten" (a spanned set) and
//                           "comment holds an end record" (one a ZIP reader would take for the
//                           archive's own)
//
// DEKLUTR_PREVIEW_DIR=<host folder>: a preview. The folder, outside the drive, must be a folder
// of the tool's user that no one else may write to (the program makes it and removes it). The
// tool still locks the archive (a read-only open and flock), but never opens it for writing nor
// makes anything beside it: it works on a private copy of the archive in that folder, made by the
// first tool of a clean and found again by the next (preview_copy.h), with the same code as a
// real run, and records what it did to the copy (so "size" is the copy's). An archive a real run
// would refuse (damaged, spanned, in a folder that cannot take its copy) is refused the same
// way, except a file this user may not write at all: then the tool records why ("unwritable")
// and goes on, so a user who may not write a collection still learns what its clean would do.
// A folder
// that cannot be used fails the run with exit code 5 before the archive is read; one that has no
// room for the copies fails with the refusal "preview folder full".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "archive_edit.h"
#include "platform/posix/result.h"

namespace dkl::tools {

inline constexpr const char* kRecordFdVariable = "DEKLUTR_RECORD_FD";
inline constexpr std::size_t kMaxRecordLineBytes = 4096;

class EditRecord {
 public:
  // The descriptor DEKLUTR_RECORD_FD names; nothing when the variable is unset or unusable.
  static std::optional<EditRecord> FromEnvironment();
  // The descriptor `value` names when it is a decimal number of an open descriptor that may be
  // written.
  static std::optional<EditRecord> FromValue(std::string_view value);

  // Fields joined by tabs, the line end added, cut to kMaxRecordLineBytes, in one write. A
  // failed write (the reader gone) is ignored: the edit is done either way.
  void Write(std::initializer_list<std::string_view> fields) const;

 private:
  explicit EditRecord(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Prints the failure as ReportFailure does, writes its "refused" line to the record when there
// is one, and gives the exit code.
int RefuseRun(const std::optional<EditRecord>& record, std::string_view subject,
              const Failure& failure);

// The MESSAGE of a "refused" line: the failure's reason, else its text (without the "is " that
// follows the archive's name in the printed line).
std::string RefusalMessage(const Failure& failure);

// The lines every tool's record ends with, after its own: leftovers, trailer, zip64, unchanged
// and size, from what the edit did; `dropped_trailer` is what the plan leaves out after the end
// record (tool_output.h).
void WriteEditEnd(const EditRecord& record, EditOutcome outcome, const AppliedEdit& applied,
                  std::size_t dropped_trailer);

// A member name as NAME above.
std::string RecordName(std::string_view stored_name, bool stored_as_utf8);

// The line `fields` make, with its line end, at most kMaxRecordLineBytes long: a field too long
// for it (only a name can be) is cut and ends in "\...".
std::string RecordLine(std::initializer_list<std::string_view> fields);

}  // namespace dkl::tools
