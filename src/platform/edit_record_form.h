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
//   unchanged               nothing was written: same bytes, same file, same time stamp
//   size<TAB>BYTES          always last: the archive's size after the run
// Sizes are decimal byte counts. NAME is the member's name made into UTF-8 (a name flagged as
// UTF-8 as stored, any other with its bytes 80h-FFh read as code page 437 and the rest as ASCII)
// and written as the host path on the program's plain lines is (printable_text.h): "\\" for '\',
// "\t", "\n", "\r", and "\xHH" for each byte of every other control character, of every Unicode
// format character and line or paragraph separator, and of what is not UTF-8. A name too long for
// one line is cut and ends in "\...", which no written name holds. A failed run writes nothing;
// its exit code and message say why. The program reads the lines after the commands of an
// archive, in the order they were written, and shows each but "size" and "unchanged".
//
// DEKLUTR_PREVIEW_DIR=<host folder>: a preview. The folder, outside the drive, must be a folder
// of the tool's user that no one else may write to (the program makes it and removes it). The
// tool still locks the archive (a read-only open and flock), but never opens it for writing nor
// makes anything beside it: it works on a private copy of the archive in that folder, made by the
// first tool of a clean and found again by the next, with the same code as a real run, and
// records what it did to the copy (so "size" is the copy's). An archive a real run would refuse
// (damaged, read-only, in a folder that cannot take its copy) is refused the same way. A folder
// that cannot be used fails the run with exit code 5 before the archive is read. Set empty, it
// asks for a real run, as unset does.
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
}  // namespace record_kind

}  // namespace dkl
