// The configuration record: 184 bytes at the very end of the program's own executable that keep
// ConfigDirectory from one run to the next. Part of it is scrambled with the key it carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "state/record_buffer.h"

namespace dkl {

struct Program;

// Marks a record as ours. Every copy that is to read another copy's record uses the same bytes.
inline constexpr std::array<uint8_t, 6> RecordSignature = {'D', 'k', 'C', 'f', 'g', 0xB1};

// Offsets in the record (record byte n is offset n - 1).
namespace record_layout {
inline constexpr std::size_t kSignature = 0;  // 6 bytes, plain
inline constexpr std::size_t kKey = 6;        // 6 bytes, plain, never written by a store
inline constexpr std::size_t kStamp = 12;     // 6 bytes: date and time of the last store
inline constexpr std::size_t kReserved = 18;  // 6 bytes of zero
inline constexpr std::size_t kFiller = 24;    // filler runs from here to kTailReserved
inline constexpr std::size_t kDirectoryLength = 142;
inline constexpr std::size_t kDirectory = 143;        // up to 39 characters
inline constexpr std::size_t kTailReserved = 182;     // 2 bytes of zero, plain
inline constexpr std::size_t kScrambledLength = 145;  // offsets 12 to 156
}  // namespace record_layout

inline constexpr const char* kCannotStoreMessage =
    " You must run this option with DEKLUTR.EXE in the current directory.";

// ConfigDirectory := the directory stored in the program file, or empty when it carries no
// record. Opens the file for reading only, so a copy that may not be written still reads.
void ReadConfigRecord(Program& p);

// Before /i's dialogue: ends the program with exit code 200 at once when the machine can tell
// already that the program file cannot be replaced, with the per-user way to set the lists on
// standard error beside the machine's note of the file and the cause; otherwise returns.
void RefuseUnstorableConfig(Program& p);

// Stores ConfigDirectory in the program file: appended the first time, overwritten in place
// afterwards. Ends the program with exit code 200 when the file cannot be opened for storing.
void WriteConfigRecord(Program& p);

// Scrambles ('E') or unscrambles ('D') record bytes 13 to 157 in place with bytes 7 to 12 as the
// key; any other letter changes nothing.
void ScramblePayload(Program& p, char direction);

}  // namespace dkl
