// The program's runtime: how it ends, runtime errors and the pending I/O result, text and byte
// files over the machine's DOS services, the capped dynamic memory area and the interrupt
// vectors the children must run under.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace dkl {

// Ends the program with an exit code; thrown by the procedures that never return.
struct ProgramEnd {
  int code = 0;
};

// Ends the program with a runtime error: the number is the exit code, `where` names the
// operation that was running.
struct RuntimeError {
  uint16_t number = 0;
  std::string where;
};

namespace runtime_error {
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kFileNotOpenForInput = 104;
inline constexpr uint16_t kFileNotOpenForOutput = 105;
inline constexpr uint16_t kRangeCheck = 201;
inline constexpr uint16_t kHeapOverflow = 203;
}  // namespace runtime_error

inline constexpr int kCtrlCExitCode = 255;

// "Runtime error 103 at CleanArchive."
std::string RuntimeErrorLine(const RuntimeError& error);

// The dynamic memory area: a capped number of bytes handed out in blocks rounded up to 8 bytes,
// freed only by releasing everything back to a mark. The cap is the machine's (4,096 bytes under
// DOS); the bytes are taken from the host only as the area fills.
class Heap {
 public:
  static constexpr uint32_t kDosCapacity = 4096;
  static constexpr uint32_t kGranule = 8;

  explicit Heap(uint32_t capacity = kDosCapacity) : capacity_(capacity) {}

  // The offset of a new block of `bytes` (rounded up to 8), or nothing when it does not fit.
  std::optional<uint32_t> Allocate(uint32_t bytes);
  uint32_t Mark() const { return used_; }
  void Release(uint32_t mark);
  uint32_t used() const { return used_; }
  uint32_t capacity() const { return capacity_; }
  // Valid until the next allocation.
  std::span<uint8_t> Block(uint32_t offset, uint32_t bytes);

 private:
  uint32_t capacity_;
  std::vector<uint8_t> area_;
  uint32_t used_ = 0;
};

class Runtime {
 public:
  // The files for the text and byte files, the vectors of the video role, and a heap of the
  // size the machine's invocation allows.
  explicit Runtime(Machine& machine)
      : files_(machine.files()),
        video_(machine.video()),
        heap_(machine.invocation().DynamicMemoryBytes()) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Files& files() { return files_; }

  // The pending I/O result: the first failure is kept until it is taken or raised.
  uint16_t pending_io() const { return pending_io_; }
  void SetIoResult(uint16_t error);
  uint16_t TakeIoResult();
  // Raises a pending failure as a runtime error of the current operation.
  void CheckIo();
  [[noreturn]] void Raise(uint16_t number) const;

  // The operation that runtime error lines name; procedures push theirs with OperationScope.
  std::string_view operation() const;

  // Memory from the capped area; 203 when it is full.
  uint32_t Allocate(uint32_t bytes);
  Heap& heap() { return heap_; }

  // The vectors the runtime takes over at start-up, and their exchange around child programs.
  void InstallVectors();
  void SwapVectors();
  static std::span<const uint8_t> SwappedVectors();

 private:
  friend class OperationScope;

  Files& files_;
  Video& video_;
  uint16_t pending_io_ = 0;
  std::vector<const char*> operations_;
  Heap heap_;
  std::array<uint32_t, 256> saved_vectors_{};
};

// Names the operation running while it is alive, for the runtime error line.
class OperationScope {
 public:
  OperationScope(Runtime& runtime, const char* name);
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  Runtime& runtime_;
};

// A text file by name. Every operation does nothing while a failure is pending and records its
// own failure as pending; the caller tests (TakeIoResult) or raises (CheckIo) it.
class TextFile {
 public:
  TextFile(Runtime& runtime, Bytes path) : runtime_(runtime), path_(std::move(path)) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Reset();    // open for reading
  void Rewrite();  // create empty, normal attributes
  void Append();   // open at the end, cut at the first Ctrl-Z of the last 128 bytes
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // the text and CR LF
  void Close();
  bool is_open() const { return handle_.has_value(); }

 private:
  enum class Mode : uint8_t { kInput, kOutput };
  Runtime& runtime_;
  Bytes path_;
  std::optional<FileHandle> handle_;
  Mode mode_ = Mode::kInput;
};

// An untyped file of bytes by name, with the same pending-result rule as TextFile.
class ByteFile {
 public:
  ByteFile(Runtime& runtime, Bytes path) : runtime_(runtime), path_(std::move(path)) {}
  ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  void Reset(FileAccess access);                    // open an existing file
  void ResetProgramFile(ProgramFileAccess access);  // open the program's own executable
  void Rewrite();                                   // create empty
  uint64_t Size();                                  // 0 when it fails
  void Seek(uint32_t position);
  uint32_t BlockRead(std::span<uint8_t> buffer);       // bytes read; a short read is no error
  uint32_t BlockWrite(std::span<const uint8_t> data);  // bytes written; short is no error
  void Close();
  bool is_open() const { return handle_.has_value(); }

 private:
  bool Usable();
  Runtime& runtime_;
  Bytes path_;
  std::optional<FileHandle> handle_;
};

// Makes a directory current; a drive letter in the path also makes that drive current.
// Returns the DOS error (15 for a drive that does not exist).
uint16_t ChangeCurrentDirectory(Files& files, const Bytes& path);

// The current drive and directory as a full path: drive letter, colon, backslash, path.
DosResult<Bytes> FullCurrentDirectory(Files& files);

}  // namespace dkl
