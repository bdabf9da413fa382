// What the shipped archive tools tell the program that runs them, and how the program asks them
// to preview an edit: the one statement of that contract, read by both sides. Both are asked for
// through the environment; a tool run without these variables behaves as ever.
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
//   unwritable<TAB>MESSAGE  a preview only: the real run would refuse the archive, which this
//                           user may not write (MESSAGE as a refusal's), and the rest of the
//                           record is what a clean by a user who may write it would do
//   unchanged               nothing was written: same bytes, same file, same time stamp
//   size<TAB>BYTES          always last: the archive's size after the run
// Sizes are decimal byte counts. NAME is the member's name made into UTF-8 (a name flagged as
// UTF-8 as stored, any other with its bytes 80h-FFh read as code page 437 and the rest as ASCII)
// and written as the host path on the program's plain lines is (printable_text.h): "\\" for '\',
// "\t", "\n", "\r", and "\xHH" for each byte of every other control character, of every Unicode
// format character and line or paragraph separator, and of what is not UTF-8. A name too long for
// one line is cut and ends in "\...", which no written name holds. A failed run writes one line
// only, its reason for the archive (its exit code and message say as much to other callers):
//   refused<TAB>MESSAGE     MESSAGE in a few words, escaped as NAME is, and for the causes
//                           scripts look for in the program's log, exactly one of
//                           refusal_reason below
// The program reads the lines after the commands of an archive, in the order they were written,
// takes the reasons of the refusals for the archive's, in order, one for each command that ended
// with one of the tools' own exit codes, and shows each line but "size", "unchanged", "refused"
// and "unwritable".
//
// DEKLUTR_PREVIEW_DIR=<host folder>: a preview. The folder, outside the drive, must be a folder
// of the tool's user that no one else may write to (the program makes it and removes it). The
// tool still locks the archive (a read-only open and flock), but never opens it for writing nor
// makes anything beside it: it works on a private copy of the archive in that folder, made by the
// first tool of a clean that writes and found again by the next, with the same code as a real run,
// and records what it did to the copy (so "size" is the copy's). An archive a real run would refuse
// (damaged, spanned, in a folder that cannot take its copy) is refused the same way, except a
// file this user may not write at all: then the tool records why ("unwritable") and goes on, so a
// user who may not write a collection still learns what its clean would do. A folder that cannot
// be used fails the run with exit code 5 before the archive is read; one that has no room for
// the copies fails with the refusal "preview folder full". Set empty, it asks for a real run, as
// unset does. The program gives each archive's commands a folder of their own, removed once they
// have ended.
#pragma once

#include <cstddef>
#include <string_view>

namespace dkl {

inline constexpr const char* kRecordFdVariable = "DEKLUTR_RECORD_FD";
inline constexpr const char* kPreviewFolderVariable = "DEKLUTR_PREVIEW_DIR";

inline constexpr std::size_t kMaxRecordLineBytes = 4096;

// The kind words that begin the lines.
namespace record_kind {
inline constexpr std::string_view kRemoved = "removed";
inline constexpr std::string_view kComment = "comment";
inline constexpr std::string_view kStripped = "stripped";
inline constexpr std::string_view kLeftovers = "leftovers";
inline constexpr std::string_view kTrailer = "trailer";
inline constexpr std::string_view kZip64 = "zip64";
inline constexpr std::string_view kUnchanged = "unchanged";
inline constexpr std::string_view kSize = "size";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kUnwritable = "unwritable";
}  // namespace record_kind

// The MESSAGE of a "refused" line, word for word, where scripts look for the cause.
namespace refusal_reason {
inline constexpr std::string_view kReadOnly = "read-only";  // a file with no write bit
// Write bits, none of them this user's.
inline constexpr std::string_view kNotWritableByThisUser = "not writable by this user";
inline constexpr std::string_view kSpanned = "split archive, not rewritten";
// One a ZIP reader would take for the archive's own end record.
inline constexpr std::string_view kCommentEndRecord = "comment holds an end record";
// A preview's folder had no room for the archive's working copies.
inline constexpr std::string_view kPreviewFolderFull = "preview folder full";
// Another program held the archive's lock for all the time a tool waits for it.
inline constexpr std::string_view kInUse = "in use by another program";
}  // namespace refusal_reason

}  // namespace dkl
