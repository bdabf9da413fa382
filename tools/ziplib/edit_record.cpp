/*
 * Turns what an edit did into tab-separated lines on a descriptor named in the environment.
 * FromEnvironment and FromValue give a record only for a descriptor that can be written, and Write
 * sends the line RecordLine builds. RefusalMessage and RecordName escape their text with
 * PrintableText, and RecordLine shortens an overlong line through CutField without splitting an
 * escape or a character. RefuseRun serves a run that stops, WriteEditEnd one that got through.
 */
#include "edit_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/cp437.h"
#include "platform/printable_text.h"
#include "tool_output.h"

namespace dkl::tools {
namespace {

constexpr std::string_view kCutMark = "\\...";

// The length of the piece of written text at `at`: an escape, or one UTF-8 character.
std::size_t PieceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead == '\\') {
    // "\x1B" is one piece of four bytes, "\n" one of two.
    length = at + 1 < text.size() && text[at + 1] == 'x' ? 4 : 2;
  } else if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // Text that ends inside a piece gives only what is left; as `at` lies within the text, the
  // result is at least 1 and CutField's loop always advances.
  return std::min(length, text.size() - at);
}

// The field cut to at most `limit` bytes, the cut mark included, between two pieces.
std::string CutField(std::string_view field, std::size_t limit) {
  // With a limit of 10, room is 6: in "abcde\x1Bf" the escape would end at 9, so the result is
  // "abcde\...", 9 bytes.
  const std::size_t room = limit > kCutMark.size() ? limit - kCutMark.size() : 0;
  std::size_t kept = 0;
  while (kept < field.size()) {
    const std::size_t next = kept + PieceLength(field, kept);
    if (next > room) break;
    kept = next;
  }
  std::string cut(field.substr(0, kept));
  cut += kCutMark;
  return cut;
}

}  // namespace

std::optional<EditRecord> EditRecord::FromEnvironment() {
  const char* const value = std::getenv(kRecordFdVariable);
  if (value == nullptr) return std::nullopt;
  return FromValue(value);
}

std::optional<EditRecord> EditRecord::FromValue(std::string_view value) {
  // Nine digits at most keep the sum below within an int: 999999999 fits, while ten digits could
  // overflow it.
  if (value.empty() || value.size() > 9) return std::nullopt;
  int fd = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    fd = fd * 10 + (digit - '0');
  }
  // Fails for a number that is not an open descriptor, so a stale value gives no record.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return std::nullopt;
  // The access mode is a value under a mask, not separate bits: O_RDONLY is 0 and can't be tested
  // as a flag.
  const int mode = flags & O_ACCMODE;
  if (mode != O_WRONLY && mode != O_RDWR) return std::nullopt;
  return EditRecord(fd);
}

void EditRecord::Write(std::initializer_list<std::string_view> fields) const {
  const std::string line = RecordLine(fields);
  // A reader that went away must not end the tool with SIGPIPE after its edit is made.
  struct sigaction ignore {};
  // The disposition belongs to the whole process, so the earlier one is kept here and put back
  // after the write.
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  const bool ignored = sigaction(SIGPIPE, &ignore, &previous) == 0;
  std::size_t done = 0;
  while (done < line.size()) {
    // A write may take only part of the line; the next one goes on from `done`.
    const ssize_t put = write(fd_, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  if (ignored) sigaction(SIGPIPE, &previous, nullptr);
}

std::string RefusalMessage(const Failure& failure) {
  std::string_view message = failure.reason.empty() ? failure.text : failure.reason;
  if (message.starts_with("is ")) message.remove_prefix(3);
  return PrintableText(message);
}

int RefuseRun(const std::optional<EditRecord>& record, std::string_view subject,
              const Failure& failure) {
  if (record) record->Write({"refused", RefusalMessage(failure)});
  return ReportFailure(subject, failure);
}

void WriteEditEnd(const EditRecord& record, EditOutcome outcome, const AppliedEdit& applied,
                  std::size_t dropped_trailer) {
  if (applied.leftover_bytes > 0) {
    record.Write({record_kind::kLeftovers, std::to_string(applied.leftover_bytes)});
  }
  // A count alone is not enough: with any outcome but kRewritten the trailer line is left out.
  if (outcome == EditOutcome::kRewritten && dropped_trailer > 0) {
    record.Write({record_kind::kTrailer, std::to_string(dropped_trailer)});
  }
  if (applied.zip64_before != applied.zip64_after) {
    record.Write({record_kind::kZip64, applied.zip64_after ? "added" : "removed"});
  }
  if (!applied.unwritable.empty()) record.Write({record_kind::kUnwritable, applied.unwritable});
  if (outcome == EditOutcome::kUnchanged) record.Write({record_kind::kUnchanged});
  // Written whatever the outcome, and last, after the lines that depend on what happened.
  record.Write({record_kind::kSize, std::to_string(applied.size_bytes)});
}

std::string RecordName(std::string_view stored_name, bool stored_as_utf8) {
  if (stored_as_utf8) return PrintableText(stored_name);
  // Code page 437 above 7Fh; below it ASCII, so a control byte stays one and is escaped.
  std::string utf8;
  utf8.reserve(stored_name.size());
  // Byte 82h becomes the two bytes of "é". Conversion comes before PrintableText so that it sees
  // UTF-8 on both paths.
  for (const char byte : stored_name) {
    if (static_cast<unsigned char>(byte) < 0x80) {
      utf8 += byte;
    } else {
      utf8 += Cp437ToUtf8(std::string_view(&byte, 1));
    }
  }
  return PrintableText(utf8);
}

std::string RecordLine(std::initializer_list<std::string_view> fields) {
  const std::vector<std::string_view> parts(fields);
  std::size_t total = parts.size();  // the tabs and the line end
  for (const std::string_view part : parts) total += part.size();
  std::string line;
  std::size_t longest = 0;
  // On a tie the first of the longest fields is the one cut. With no fields neither loop runs and
  // the line is just its end.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() > parts[longest].size()) longest = i;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += '\t';
    if (i == longest && total > kMaxRecordLineBytes) {
      const std::size_t excess = total - kMaxRecordLineBytes;
      line += CutField(parts[i], parts[i].size() > excess ? parts[i].size() - excess : 0);
    } else {
      line += parts[i];
    }
  }
  line += '\n';
  return line;
}

}  // namespace dkl::tools
