#include "config/config_record.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "config/date_stamp.h"
#include "config/filler_generator.h"
#include "config/keyed_scramble.h"
#include "config/list_sources.h"
#include "platform/byte_file.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

namespace layout = record_layout;

struct TailRead {
  uint32_t file_size = 0;
  uint32_t bytes_read = 0;
};

// Where the last record of a file of this size begins. A file shorter than a record is read
// from its start, so no seek ever goes before the file.
uint32_t RecordPosition(uint32_t file_size) {
  return file_size >= kConfigRecordSize ? file_size - static_cast<uint32_t>(kConfigRecordSize) : 0;
}

// Takes the size of the open file, reads its last 184 bytes into the record buffer and closes
// it; any failure ends the program as a runtime error. Bytes a short read leaves are zero, so a
// signature left in the buffer by an earlier read never counts.
TailRead LoadRecordTail(Program& p, ByteFile& file) {
  Runtime& runtime = p.runtime;
  TailRead tail;
  // A DOS program file stays far below the 4 GiB its seeks can reach.
  tail.file_size = static_cast<uint32_t>(file.Size());
  runtime.CheckIo();
  file.Seek(RecordPosition(tail.file_size));
  runtime.CheckIo();
  p.record.fill(0);
  tail.bytes_read = file.BlockRead(p.record);
  runtime.CheckIo();
  file.Close();
  runtime.CheckIo();
  return tail;
}

// A file shorter than a record cannot end in one.
bool RecordPresent(const Program& p, const TailRead& tail) {
  return tail.file_size >= kConfigRecordSize &&
         std::equal(RecordSignature.begin(), RecordSignature.end(),
                    p.record.begin() + layout::kSignature);
}

void PutDirectory(Program& p) {
  const Text<kConfigDirectoryMax>& directory = p.run.ConfigDirectory;
  p.record[layout::kDirectoryLength] = static_cast<uint8_t>(directory.size());
  std::copy(directory.view().begin(), directory.view().end(),
            p.record.begin() + layout::kDirectory);
}

Text<kConfigDirectoryMax> TakeDirectory(const Program& p) {
  const std::size_t length =
      std::min<std::size_t>(p.record[layout::kDirectoryLength], kConfigDirectoryMax);
  const auto* first = reinterpret_cast<const char*>(p.record.data() + layout::kDirectory);
  return Text<kConfigDirectoryMax>(std::string_view(first, length));
}

}  // namespace

void ReadConfigRecord(Program& p) {
  const OperationScope scope(p.runtime, "ReadConfigRecord");
  p.run.ConfigDirectory = Text<kConfigDirectoryMax>();
  ByteFile file(p.runtime, p.machine.invocation().ProgramPath());
  file.ResetProgramFile(ProgramFileAccess::kReadOnly);
  p.runtime.CheckIo();
  const TailRead tail = LoadRecordTail(p, file);
  if (!RecordPresent(p, tail)) return;
  ScramblePayload(p, 'D');
  p.run.ConfigDirectory = TakeDirectory(p);
}

void RefuseUnstorableConfig(Program& p) {
  const OperationScope scope(p.runtime, "RunConfigScreen");
  if (p.machine.files().CheckProgramReplaceable() == 0) return;
  p.machine.streams().WriteErrorLine(PerUserListsHint());
  FatalExit(p, kCannotStoreExitCode, kCannotStoreMessage);
}

void WriteConfigRecord(Program& p) {
  const OperationScope scope(p.runtime, "WriteConfigRecord");
  Runtime& runtime = p.runtime;
  SeedFromClock(p);

  ByteFile file(runtime, p.machine.invocation().ProgramPath());
  file.ResetProgramFile(ProgramFileAccess::kUpdate);
  if (runtime.TakeIoResult() != 0) FatalExit(p, kCannotStoreExitCode, kCannotStoreMessage);
  const TailRead tail = LoadRecordTail(p, file);
  if (tail.bytes_read < kConfigRecordSize) WriteLine(p, "Errors reading in current data");
  const bool present = RecordPresent(p, tail);
  // Only the key survives from what was read: on a first store it is six bytes of the
  // executable's own tail, and it stays with the copy from then on.
  std::copy(RecordSignature.begin(), RecordSignature.end(), p.record.begin() + layout::kSignature);

  file.ResetProgramFile(ProgramFileAccess::kUpdate);
  runtime.CheckIo();
  file.Seek(present ? RecordPosition(tail.file_size) : tail.file_size);
  runtime.CheckIo();

  MakeDateTimeStamp(p, std::span<uint8_t, 6>(p.record.data() + layout::kStamp, 6));
  std::fill_n(p.record.begin() + layout::kReserved, 6, uint8_t{0});
  for (std::size_t i = layout::kFiller; i < layout::kTailReserved; ++i) {
    p.record[i] = DrawRandomByte(p);
  }
  PutDirectory(p);
  std::fill_n(p.record.begin() + layout::kTailReserved, 2, uint8_t{0});
  ScramblePayload(p, 'E');

  const uint32_t written = file.BlockWrite(p.record);
  runtime.CheckIo();
  // A full disk: the bytes that reached the file stay, and the caller goes on.
  if (written < kConfigRecordSize) WriteLine(p, "Error writing data.");
  file.Close();
  runtime.CheckIo();
}

void ScramblePayload(Program& p, char direction) {
  if (direction != 'E' && direction != 'D') return;
  ScrambleKey key{};
  std::copy_n(p.record.begin() + layout::kKey, key.size(), key.begin());
  const auto* first = reinterpret_cast<const char*>(p.record.data() + layout::kStamp);
  const Text<> payload(std::string_view(first, layout::kScrambledLength));
  const Text<> result =
      direction == 'E' ? KeyedScramble(payload, key) : KeyedUnscramble(payload, key);
  std::copy(result.view().begin(), result.view().end(), p.record.begin() + layout::kStamp);
}

}  // namespace dkl
