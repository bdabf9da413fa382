// Every exit code the program ends with, in one table. The first group is the utility's own, as
// scripts written for it test them; a runtime error ends with its number (the DOS error of a file
// or directory operation, or one below); the last group is this program's, for ends the utility
// did not have, kept clear of both.
#pragma once

#include <cstdint>

namespace dkl {

inline constexpr uint8_t kDoneExitCode = 0;         // a mode finished, or the usage was asked for
inline constexpr uint8_t kUserAbortedExitCode = 1;  // Esc during a walk
inline constexpr uint8_t kListsNotFoundExitCode = 15;  // a list or comment file, or their folder
inline constexpr uint8_t kNoLogExitCode = 20;          // the log can be neither opened nor created
inline constexpr uint8_t kNoDriveExitCode = 25;        // the walked drive's root cannot be entered
inline constexpr uint8_t kCannotStoreExitCode = 200;   // /i cannot open the program file to store
inline constexpr uint8_t kCtrlCExitCode = 255;         // Ctrl-C, or a signal that ends the run

namespace runtime_error {
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kFileNotOpenForInput = 104;
inline constexpr uint16_t kFileNotOpenForOutput = 105;
inline constexpr uint16_t kRangeCheck = 201;
inline constexpr uint16_t kHeapOverflow = 203;
}  // namespace runtime_error

inline constexpr uint8_t kNoInterpreterExitCode = 30;  // the command interpreter cannot start
// The run reached its end with an archive it did not clean; any other end says more.
inline constexpr uint8_t kNotAllCleanedExitCode = 40;
inline constexpr uint8_t kDriveWalkedElsewhereExitCode = 41;  // another run holds the drive
// A preview refused: the commands would not run the shipped tools, or its folder is unusable.
inline constexpr uint8_t kPreviewRefusedExitCode = 42;
inline constexpr uint8_t kWrongCommandLineExitCode = 64;  // the usage, for a wrong command line

}  // namespace dkl
