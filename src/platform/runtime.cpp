#include "platform/runtime.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos_names.h"

namespace dkl {

namespace {

constexpr uint8_t kCtrlZ = 26;
constexpr uint32_t kCtrlZWindow = 128;

// The vectors the runtime takes over at start-up and exchanges around every child.
constexpr std::array<uint8_t, 19> kSwappedVectors = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34,
                                                     0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B,
                                                     0x3C, 0x3D, 0x3E, 0x3F, 0x75};
// Where the runtime's own handlers would live: a segment of its own, one entry per vector.
constexpr uint32_t kRuntimeHandlerBase = 0x1A2B0000;

}  // namespace

std::string RuntimeErrorLine(const RuntimeError& error) {
  char number[8];
  std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(error.number));
  return "Runtime error " + std::string(number) + " at " + error.where + ".";
}

std::optional<uint32_t> Heap::Allocate(uint32_t bytes) {
  // Checked before rounding, which would wrap a size near 4 GiB around to almost nothing.
  if (bytes > capacity_ - used_) return std::nullopt;
  const uint32_t rounded = (bytes + kGranule - 1) / kGranule * kGranule;
  if (rounded > capacity_ - used_) return std::nullopt;
  const uint32_t offset = used_;
  used_ += rounded;
  if (area_.size() < used_) area_.resize(used_);
  return offset;
}

void Heap::Release(uint32_t mark) {
  used_ = std::min(mark, used_);
}

std::span<uint8_t> Heap::Block(uint32_t offset, uint32_t bytes) {
  return std::span<uint8_t>(area_).subspan(offset, bytes);
}

void Runtime::SetIoResult(uint16_t error) {
  if (pending_io_ == 0) pending_io_ = error;
}

uint16_t Runtime::TakeIoResult() {
  const uint16_t result = pending_io_;
  pending_io_ = 0;
  return result;
}

void Runtime::CheckIo() {
  if (pending_io_ != 0) Raise(TakeIoResult());
}

void Runtime::Raise(uint16_t number) const {
  throw RuntimeError{number, std::string(operation())};
}

std::string_view Runtime::operation() const {
  return operations_.empty() ? std::string_view("DEKLUTR") : std::string_view(operations_.back());
}

uint32_t Runtime::Allocate(uint32_t bytes) {
  const auto offset = heap_.Allocate(bytes);
  if (!offset) Raise(runtime_error::kHeapOverflow);
  return *offset;
}

void Runtime::InstallVectors() {
  for (const uint8_t number : kSwappedVectors) {
    saved_vectors_[number] = video_.GetVector(number);
    video_.SetVector(number, kRuntimeHandlerBase + number);
  }
}

void Runtime::SwapVectors() {
  for (const uint8_t number : kSwappedVectors) {
    const uint32_t current = video_.GetVector(number);
    video_.SetVector(number, saved_vectors_[number]);
    saved_vectors_[number] = current;
  }
}

std::span<const uint8_t> Runtime::SwappedVectors() {
  return kSwappedVectors;
}

OperationScope::OperationScope(Runtime& runtime, const char* name) : runtime_(runtime) {
  runtime_.operations_.push_back(name);
}

OperationScope::~OperationScope() {
  runtime_.operations_.pop_back();
}

// --- TextFile ---

TextFile::~TextFile() {
  if (handle_) runtime_.files().CloseFile(*handle_);
}

void TextFile::Reset() {
  if (runtime_.pending_io() != 0) return;
  if (handle_) Close();
  const auto opened = runtime_.files().OpenFile(path_, FileAccess::kRead);
  if (!opened.ok()) return runtime_.SetIoResult(opened.error);
  handle_ = opened.value;
  mode_ = Mode::kInput;
}

void TextFile::Rewrite() {
  if (runtime_.pending_io() != 0) return;
  if (handle_) Close();
  const auto created = runtime_.files().CreateFile(path_, 0);
  if (!created.ok()) return runtime_.SetIoResult(created.error);
  handle_ = created.value;
  mode_ = Mode::kOutput;
}

void TextFile::Append() {
  if (runtime_.pending_io() != 0) return;
  if (handle_) Close();
  Files& files = runtime_.files();
  const auto opened = files.OpenFile(path_, FileAccess::kReadWrite);
  if (!opened.ok()) return runtime_.SetIoResult(opened.error);
  const FileHandle handle = opened.value;
  auto fail = [&](uint16_t error) {
    files.CloseFile(handle);
    runtime_.SetIoResult(error);
  };
  const auto end = files.SeekFile(handle, 0, SeekOrigin::kEnd);
  if (!end.ok()) return fail(end.error);
  // An old end-of-file mark among the last 128 bytes is cut away so new lines follow the text.
  const uint32_t window_start = end.value > kCtrlZWindow ? end.value - kCtrlZWindow : 0;
  const auto moved = files.SeekFile(handle, static_cast<int32_t>(window_start), SeekOrigin::kStart);
  if (!moved.ok()) return fail(moved.error);
  std::array<uint8_t, kCtrlZWindow> tail{};
  const auto read =
      files.ReadFile(handle, std::span<uint8_t>(tail).first(end.value - window_start));
  if (!read.ok()) return fail(read.error);
  const auto mark = std::find(tail.begin(), tail.begin() + read.value, kCtrlZ);
  if (mark != tail.begin() + read.value) {
    const auto cut = static_cast<int32_t>(window_start + (mark - tail.begin()));
    const auto at_mark = files.SeekFile(handle, cut, SeekOrigin::kStart);
    if (!at_mark.ok()) return fail(at_mark.error);
    if (const uint16_t error = files.TruncateFile(handle); error != 0) return fail(error);
  } else {
    const auto at_end = files.SeekFile(handle, 0, SeekOrigin::kEnd);
    if (!at_end.ok()) return fail(at_end.error);
  }
  handle_ = handle;
  mode_ = Mode::kOutput;
}

void TextFile::Write(std::string_view text) {
  if (runtime_.pending_io() != 0) return;
  if (!handle_) return runtime_.SetIoResult(runtime_error::kFileNotOpen);
  if (mode_ != Mode::kOutput) return runtime_.SetIoResult(runtime_error::kFileNotOpenForOutput);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto written = runtime_.files().WriteFile(*handle_, std::span(bytes, text.size()));
  if (!written.ok()) return runtime_.SetIoResult(written.error);
  // A short write of a text file is a full disk, reported as DOS reports it.
  if (written.value < text.size()) runtime_.SetIoResult(101);
}

void TextFile::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void TextFile::Close() {
  if (runtime_.pending_io() != 0) return;
  if (!handle_) return runtime_.SetIoResult(runtime_error::kFileNotOpen);
  const uint16_t error = runtime_.files().CloseFile(*handle_);
  handle_.reset();
  if (error != 0) runtime_.SetIoResult(error);
}

// --- ByteFile ---

ByteFile::~ByteFile() {
  if (handle_) runtime_.files().CloseFile(*handle_);
}

bool ByteFile::Usable() {
  if (runtime_.pending_io() != 0) return false;
  if (!handle_) {
    runtime_.SetIoResult(runtime_error::kFileNotOpen);
    return false;
  }
  return true;
}

void ByteFile::Reset(FileAccess access) {
  if (runtime_.pending_io() != 0) return;
  if (handle_) Close();
  const auto opened = runtime_.files().OpenFile(path_, access);
  if (!opened.ok()) return runtime_.SetIoResult(opened.error);
  handle_ = opened.value;
}

void ByteFile::ResetProgramFile(ProgramFileAccess access) {
  if (runtime_.pending_io() != 0) return;
  if (handle_) Close();
  const auto opened = runtime_.files().OpenProgramFile(access);
  if (!opened.ok()) return runtime_.SetIoResult(opened.error);
  handle_ = opened.value;
}

void ByteFile::Rewrite() {
  if (runtime_.pending_io() != 0) return;
  if (handle_) Close();
  const auto created = runtime_.files().CreateFile(path_, 0);
  if (!created.ok()) return runtime_.SetIoResult(created.error);
  handle_ = created.value;
}

uint64_t ByteFile::Size() {
  if (!Usable()) return 0;
  const auto size = runtime_.files().FileSize(*handle_);
  if (!size.ok()) {
    runtime_.SetIoResult(size.error);
    return 0;
  }
  return size.value;
}

void ByteFile::Seek(uint32_t position) {
  if (!Usable()) return;
  const auto moved =
      runtime_.files().SeekFile(*handle_, static_cast<int32_t>(position), SeekOrigin::kStart);
  if (!moved.ok()) runtime_.SetIoResult(moved.error);
}

uint32_t ByteFile::BlockRead(std::span<uint8_t> buffer) {
  if (!Usable()) return 0;
  const auto read = runtime_.files().ReadFile(*handle_, buffer);
  if (!read.ok()) runtime_.SetIoResult(read.error);
  return read.value;
}

uint32_t ByteFile::BlockWrite(std::span<const uint8_t> data) {
  if (!Usable()) return 0;
  const auto written = runtime_.files().WriteFile(*handle_, data);
  if (!written.ok()) runtime_.SetIoResult(written.error);
  return written.value;
}

void ByteFile::Close() {
  if (!Usable()) return;
  const uint16_t error = runtime_.files().CloseFile(*handle_);
  handle_.reset();
  if (error != 0) runtime_.SetIoResult(error);
}

// --- Directories ---

uint16_t ChangeCurrentDirectory(Files& files, const Bytes& path) {
  if (path.size() >= 2 && path[1] == ':') {
    const auto upper = static_cast<uint8_t>(DosUpper(path[0]));
    if (upper < 'A' || upper > 'Z') return dos_error::kInvalidDrive;
    const auto drive = static_cast<uint8_t>(upper - 'A');
    files.SelectDrive(drive);
    if (files.CurrentDrive() != drive) return dos_error::kInvalidDrive;
    if (path.size() == 2) return dos_error::kNone;
  }
  return files.ChangeDirectory(path);
}

DosResult<Bytes> FullCurrentDirectory(Files& files) {
  const uint8_t drive = files.CurrentDrive();
  const auto directory = files.CurrentDirectory(drive);
  if (!directory.ok()) return {Bytes(), directory.error};
  Bytes full;
  full += static_cast<char>('A' + drive);
  full += ":\\";
  full += directory.value;
  return {full, dos_error::kNone};
}

}  // namespace dkl
