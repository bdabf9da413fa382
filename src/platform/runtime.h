// The program's runtime: how it ends, runtime errors and the pending I/O result, the operation
// they name, the capped dynamic memory area (heap.h) and the interrupt vectors the children must
// run under. Its files are text_file.h and byte_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/heap.h"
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

// "Runtime error 103 at CleanArchive."
std::string RuntimeErrorLine(const RuntimeError& error);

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

}  // namespace dkl
