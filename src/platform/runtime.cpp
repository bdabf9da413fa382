/*
 * Holds the state that file operations and error reports share: the pending I/O error, a stack of
 * operation names and a table of saved vectors. An error stays pending until a caller takes it or
 * CheckIo throws it under the innermost operation's name. InstallVectors has to run before the
 * first SwapVectors, which would otherwise load the table's initial zeros into the vectors.
 */
#include "platform/runtime.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos_names.h"

namespace dkl {

namespace {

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

void Runtime::SetIoResult(uint16_t error) {
  if (pending_io_ == 0) pending_io_ = error;
}

uint16_t Runtime::TakeIoResult() {
  const uint16_t result = pending_io_;
  pending_io_ = 0;
  return result;
}

void Runtime::CheckIo() {
  // Taking the result clears it before the throw, so file operations work again once the error is
  // caught.
  if (pending_io_ != 0) Raise(TakeIoResult());
}

void Runtime::Raise(uint16_t number) const {
  // The name is copied now because unwinding destroys the OperationScope objects and pops it.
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
    // The table holds whichever set is not live, so one call puts the saved vectors back before a
    // child and the next restores the runtime's.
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

}  // namespace dkl
