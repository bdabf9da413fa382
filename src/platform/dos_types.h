// What every DOS service speaks in: byte strings in code page 437, DOS error codes, file
// attribute bits and results that carry either a value or an error.
#pragma once

#include <cstdint>
#include <string>

namespace dkl {

// Byte strings in code page 437: paths, names, environment values, command tails.
using Bytes = std::string;

// DOS error codes, and the critical errors as 150 + the critical-error number.
namespace dos_error {
inline constexpr uint16_t kNone = 0;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kNotEnoughMemory = 8;
inline constexpr uint16_t kInvalidAccess = 12;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kWriteProtected = 150;  // critical error 0
inline constexpr uint16_t kDriveNotReady = 152;   // critical error 2
}  // namespace dos_error

// DOS file attribute bits.
namespace attribute {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
inline constexpr uint8_t kAll = 0x3F;
}  // namespace attribute

using FileHandle = uint16_t;

// Access codes of the DOS open service (function 3Dh).
enum class FileAccess : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// Origins of the DOS seek service (function 42h).
enum class SeekOrigin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

template <typename T>
struct DosResult {
  T value{};
  uint16_t error = dos_error::kNone;
  bool ok() const { return error == dos_error::kNone; }
};

}  // namespace dkl
