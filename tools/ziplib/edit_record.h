// How a tool writes its record of an edit for the program that runs it: the record's form and
// the variables that ask for it and for a preview are the program's and the tools' one contract,
// in platform/edit_record_form.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "archive_edit.h"
#include "platform/edit_record_form.h"
#include "platform/posix/result.h"

namespace dkl::tools {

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

// A member name as the record writes NAME.
std::string RecordName(std::string_view stored_name, bool stored_as_utf8);

// The line `fields` make, with its line end, at most kMaxRecordLineBytes long: a field too long
// for it (only a name can be) is cut and ends in "\...".
std::string RecordLine(std::initializer_list<std::string_view> fields);

}  // namespace dkl::tools
