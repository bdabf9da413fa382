// The machine the program runs on: BIOS video and keyboard, video memory, and the DOS services.
// Everything the program does to the outside world goes through this one interface; the host
// machine (platform/host) and the virtual machine for tests (platform/virtual) implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

template <typename T>
struct DosResult {
  T value{};
  uint16_t error = dos_error::kNone;
  bool ok() const { return error == dos_error::kNone; }
};

using FileHandle = uint16_t;

// Access codes of the DOS open service (function 3Dh).
enum class FileAccess : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// Origins of the DOS seek service (function 42h).
enum class SeekOrigin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// How the program's own executable is opened.
enum class ProgramFileAccess : uint8_t {
  kReadOnly,  // reading: never needs write access
  kUpdate,    // storing: reads see the file; what is written replaces the file whole when closed
};

// A search's own state, kept by the machine between find-first and find-next (the DTA).
struct SearchCursor {
  virtual ~SearchCursor() = default;
};

// One search: the entry last found and the machine's state to continue from it.
struct SearchRecord {
  uint8_t attributes = 0;
  uint32_t size = 0;
  Bytes name;  // as DOS returns it: 8.3, upper case on a DOS disk, the host spelling on the host
  // A directory on another filesystem than its drive's root (something mounted inside the
  // drive); DOS has no such thing, so there it is always false. A walk does not enter it.
  bool other_file_system = false;
  std::shared_ptr<SearchCursor> cursor;
};

struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1;
  uint8_t day = 1;
};

struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

// How a child ended (DOS 4Dh): its exit code, or that it was stopped before it could give one
// (Ctrl-C under DOS, a signal on the host).
struct ChildEnd {
  uint8_t code = 0;
  bool stopped = false;
};

// A keystroke as the BIOS keyboard service returns it: character 0 for keys without one.
struct BiosKey {
  uint8_t character = 0;
  uint8_t scan = 0;
};

struct CursorPosition {
  uint8_t column = 0;  // 0-based, as the BIOS keeps it
  uint8_t row = 0;
};

// A rectangle of screen cells, 0-based and inclusive, as the BIOS scroll service takes it.
struct CellRectangle {
  uint8_t left = 0;
  uint8_t top = 0;
  uint8_t right = 0;
  uint8_t bottom = 0;
};

inline constexpr uint16_t kColourVideoSegment = 0xB800;
inline constexpr uint16_t kMonochromeVideoSegment = 0xB000;
inline constexpr uint16_t kCgaStatusPort = 0x3DA;

// Three services may end the program instead of returning, as a Ctrl-C noticed by DOS does:
// KeyWaiting, ReadKey and Execute throw ProgramEnd{255} (runtime.h) when the user pressed Ctrl-C
// or the host asked the run to end (SIGINT, SIGTERM, SIGHUP), and KeyWaiting also when input has
// ended for good and the program keeps polling for a key that cannot come. The virtual machine
// throws VirtualMachineStuck from them for a wait or a poll its test did not script. Every other
// service reports failures by its result only.
class Machine {
 public:
  virtual ~Machine() = default;

  // --- BIOS video (INT 10h) and its data bytes ---
  virtual uint8_t BiosVideoMode() = 0;          // 0040:0049
  virtual uint16_t BiosScreenColumns() = 0;     // 0040:004A
  virtual uint8_t ScreenRows() = 0;             // 25, or 43/50 with the 8x8 font
  virtual void SetVideoMode(uint8_t mode) = 0;  // AH=00h: clears the screen, 25 rows, cursor home
  virtual void LoadFont8x8() = 0;               // AX=1112h: 43 rows on EGA, 50 on VGA, else nothing
  // AX=1130h, BH=0, DL preset to 0: the DL returned (rows - 1 on EGA/VGA, 0 on older adapters).
  virtual uint8_t CharacterGeneratorRows() = 0;
  virtual void SetCursorType(uint8_t start_line, uint8_t end_line) = 0;  // AH=01h
  virtual void SetCursorPosition(CursorPosition position) = 0;           // AH=02h, page 0
  virtual CursorPosition GetCursorPosition() = 0;                        // AH=03h, page 0
  // AH=06h: scrolls the rectangle up by `lines` (0 blanks it), new rows blank in `attribute`.
  virtual void ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) = 0;
  virtual void Beep() = 0;

  // --- Video memory and the CGA status port ---
  // A cell is the character in the low byte and the attribute in the high byte.
  virtual uint16_t LoadVideoCell(uint16_t segment, uint32_t offset) = 0;
  virtual void StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) = 0;
  virtual void StoreVideoBlock(uint16_t segment, uint32_t offset,
                               std::span<const uint16_t> cells) = 0;
  virtual uint8_t ReadPort(uint16_t port) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

  // --- BIOS keyboard (INT 16h) ---
  // AH=01h: does not wait. May end the program (above).
  virtual bool KeyWaiting() = 0;
  // AH=00h: waits for a key. May end the program (above).
  virtual BiosKey ReadKey() = 0;

  // --- DOS: the program, its command line and its environment ---
  virtual Bytes ProgramPath() = 0;  // argument 0, a full path
  virtual Bytes CommandTail() = 0;  // the command line after the program name
  // The command line's words when the host has split it already (its shell did, quotes and
  // all): each argument is one word, blanks and all. Nothing under DOS, where the program splits
  // the command tail itself.
  virtual std::optional<std::vector<Bytes>> ArgumentWords() = 0;
  virtual std::optional<Bytes> GetEnvironment(const Bytes& name) = 0;
  virtual DosResult<FileHandle> OpenProgramFile(ProgramFileAccess access) = 0;
  // The bytes the runtime's dynamic memory area may take: 4,096 under DOS, where the rest of
  // memory is left to the children.
  virtual uint32_t DynamicMemoryBytes() = 0;

  // --- DOS: drives and directories ---
  virtual uint8_t CurrentDrive() = 0;           // 19h: 0 is A:
  virtual void SelectDrive(uint8_t drive) = 0;  // 0Eh: an invalid drive leaves the current one
  virtual DosResult<Bytes> CurrentDirectory(uint8_t drive) = 0;  // 47h: no drive, no leading '\'
  virtual uint16_t ChangeDirectory(const Bytes& path) = 0;       // 3Bh: the current drive stays
  virtual uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                             SearchRecord& record) = 0;  // 4Eh
  virtual uint16_t FindNext(SearchRecord& record) = 0;   // 4Fh
  // Asked before a drive walk: true when walking the drive must be refused because its root is
  // the host's whole root and nobody asked for that mount by name (never so under DOS). The
  // machine then tells the user how to mount the folder meant instead.
  virtual bool RefuseDriveWalk(uint8_t drive) = 0;
  // Told when the drive a walk was asked for (the text after /a, "D:" or ":" alone) cannot be
  // entered; the machine tells the user how to make it one (nothing under DOS).
  virtual void ExplainDriveNotEntered(const Bytes& drive_text) = 0;
  // 60h: the full path of an existing entry in DOS names, e.g. C:\GAMES\DOOMSH~1.ZIP for
  // "doom shareware.zip" in C:\GAMES. Errors 2, 3, 15.
  virtual DosResult<Bytes> TrueName(const Bytes& path) = 0;
  // The host's path for a DOS path, for messages to the user (the last part as written when it
  // is missing); nothing under DOS, or when the path leads nowhere.
  virtual std::optional<Bytes> HostPath(const Bytes& path) = 0;

  // --- DOS: files by handle ---
  virtual DosResult<FileHandle> OpenFile(const Bytes& path, FileAccess access) = 0;     // 3Dh
  virtual DosResult<FileHandle> CreateFile(const Bytes& path, uint8_t attributes) = 0;  // 3Ch
  virtual DosResult<uint32_t> ReadFile(FileHandle handle, std::span<uint8_t> buffer) = 0;
  // A count below the buffer's size is a full disk.
  virtual DosResult<uint32_t> WriteFile(FileHandle handle, std::span<const uint8_t> data) = 0;
  virtual DosResult<uint32_t> SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) = 0;
  // The file's length, also past the 4 GiB a DOS seek can reach; the position stays.
  virtual DosResult<uint64_t> FileSize(FileHandle handle) = 0;
  virtual uint16_t TruncateFile(FileHandle handle) = 0;  // at the position: a write of 0 bytes
  virtual uint16_t CloseFile(FileHandle handle) = 0;

  // --- DOS: children, vectors, clock ---
  // 4Bh: runs the program with the command tail (without its length byte and CR) and waits for
  // it; the result is the error of starting it, never the child's own exit code. A DOS path
  // names at most 79 characters; the machine cuts a longer one. May end the program before the
  // child starts (above).
  virtual uint16_t Execute(const Bytes& program, const Bytes& tail) = 0;
  // 4Dh: how the last child that Execute started ended.
  virtual ChildEnd ChildReturnCode() = 0;
  // Whether Execute could start this program: 0, or the error its start would give (2 for a
  // program that is not there or cannot run). The machine may tell the user on standard error
  // where it looked (an interpreter it chose itself).
  virtual uint16_t CheckProgram(const Bytes& program) = 0;
  virtual uint32_t GetVector(uint8_t number) = 0;                // 35h
  virtual void SetVector(uint8_t number, uint32_t address) = 0;  // 25h
  virtual DosDate GetDate() = 0;                                 // 2Ah
  virtual DosTime GetTime() = 0;                                 // 2Ch

  // --- Standard output and the host's names ---
  // Under DOS the screen is always in front of the user. On the host it is not when standard
  // output is a file or a pipe, or a terminal that cannot show it (no TERM, TERM=dumb, smaller
  // than 80x25): the program then tells its progress in lines instead of drawing a walk.
  virtual bool ScreenShown() = 0;
  // One line on standard output, in the host's own text (UTF-8), the line end added.
  virtual void WriteOutputLine(std::string_view line) = 0;
  // A line of progress kept in place where a user watches (standard error a terminal while the
  // lines go elsewhere), each text replacing the last; empty text takes it away. Elsewhere it
  // shows nothing.
  virtual void ShowProgress(std::string_view text) = 0;
  // The full host path (UTF-8, as the host spells it) of a DOS path, so a user can find again
  // what the program names by its DOS name; nothing when the path cannot be resolved.
  virtual std::optional<std::string> HostPathOf(const Bytes& path) = 0;
  // --- Standard error (handle 2) ---
  // One line for the user beside the screen: why something could not be done. A full-screen
  // machine holds it until the screen is given back at the end of the run, so it never lands
  // inside the screen.
  virtual void WriteErrorLine(const Bytes& line) = 0;
};

}  // namespace dkl
