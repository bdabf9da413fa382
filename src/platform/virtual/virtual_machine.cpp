#include "platform/virtual/virtual_machine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>

#include "platform/virtual/virtual_disk.h"

namespace dkl {

namespace {

constexpr FileHandle kFirstHandle = 5;  // 0 to 4 are the standard devices
constexpr std::size_t kMaxOpenFiles = 20;
// A position before the start of a file (or past 4 GiB) is refused instead of wrapping around.
constexpr uint16_t kSeekError = 25;
constexpr uint8_t kRetraceBit = 0x01;
constexpr uint8_t kCreatableAttributes =
    attribute::kReadOnly | attribute::kHidden | attribute::kSystem;

std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

bool Readable(FileAccess access) {
  return access != FileAccess::kWrite;
}
bool Writable(FileAccess access) {
  return access != FileAccess::kRead;
}

struct OpenHandle {
  std::shared_ptr<Bytes> contents;
  char drive = 'C';
  FileAccess access = FileAccess::kRead;
  uint32_t position = 0;
};

// A live search: it continues after the last entry returned, by creation sequence, so entries
// created during the search are still met.
struct VirtualSearch : SearchCursor {
  DiskPath directory;
  Bytes pattern;
  uint8_t mask = 0;
  bool started = false;  // find-first got as far as the directory
  std::optional<uint64_t> last_sequence;
};

[[noreturn]] void Misuse(const std::string& what) {
  throw std::invalid_argument(what);
}

}  // namespace

struct VirtualMachine::State {
  explicit State(VirtualOptions options_in)
      : options(std::move(options_in)), video(options.adapter, options.video_mode) {}

  VirtualOptions options;
  VideoAdapter video;
  bool beeped = false;
  uint32_t video_stores = 0;
  uint32_t snow_safe_stores = 0;
  bool last_read_in_retrace = false;
  bool stored_since_read = false;

  std::deque<BiosKey> keys;
  std::deque<BiosKey> keys_when_waited;
  uint32_t idle_polls = 0;

  VirtualDisk disk;
  char current_drive = 'C';
  std::map<Bytes, uint16_t> open_errors;  // by DiskPath::Key
  uint16_t program_update_error = dos_error::kNone;
  std::map<FileHandle, OpenHandle> handles;
  // Files longer than their stored bytes (SetFileLength); held here, so no other file can take
  // a removed one's place.
  std::map<std::shared_ptr<Bytes>, uint64_t> sparse_lengths;

  std::vector<ChildRun> children;
  std::function<void(VirtualMachine&, const ChildRun&)> child_hook;
  ChildEnd child_end;
  std::vector<Bytes> error_lines;
  std::vector<std::string> events;
  std::array<uint32_t, 256> vectors{};
  std::vector<std::string> output_lines;
  std::vector<std::string> progress;

  // Every service but the key-waiting test ends a run of idle keyboard polls.
  void Serve() { idle_polls = 0; }

  DosResult<DiskPath> Resolve(std::string_view path) const {
    return disk.Resolve(path, current_drive);
  }

  DiskFault FaultOf(char drive) const {
    const VirtualDrive* found = disk.Drive(drive);
    return found == nullptr ? DiskFault::kNone : found->fault;
  }

  uint16_t OpenErrorFor(const DiskPath& path) const {
    const auto found = open_errors.find(path.Key());
    return found == open_errors.end() ? dos_error::kNone : found->second;
  }

  // What opening and creating share: the path resolved, its injected error, a drive not ready.
  DosResult<DiskPath> ResolveForOpen(std::string_view path) const {
    auto where = Resolve(path);
    if (!where.ok()) return where;
    if (const uint16_t error = OpenErrorFor(where.value); error != dos_error::kNone) {
      return {{}, error};
    }
    if (FaultOf(where.value.drive) == DiskFault::kNotReady) return {{}, dos_error::kDriveNotReady};
    return where;
  }

  OpenHandle* Handle(FileHandle handle) {
    const auto found = handles.find(handle);
    return found == handles.end() ? nullptr : &found->second;
  }

  // The lowest free handle, as DOS hands them out.
  FileHandle AddHandle(OpenHandle handle) {
    FileHandle number = kFirstHandle;
    while (handles.contains(number)) ++number;
    handles.emplace(number, std::move(handle));
    return number;
  }

  // Paths given by the test's set-up: resolved like the program's, but a bad one is the test's
  // own mistake.
  // What a test inspects, by host names or DOS names.
  DosResult<DiskPath> InspectedPath(const Bytes& path) const {
    return disk.Resolve(path, current_drive, PartSpelling::kHost);
  }

  DiskPath SetUpPath(const Bytes& path) const {
    auto resolved = InspectedPath(path);
    if (!resolved.ok()) Misuse("virtual machine: no drive for " + path);
    return std::move(resolved.value);
  }

  // Walks to the directory, creating missing ones on the way.
  DiskEntry& MakeDirectories(const DiskPath& path) {
    VirtualDrive* drive = disk.Drive(path.drive);
    if (drive == nullptr) Misuse("virtual machine: no drive " + path.Text());
    DiskEntry* directory = &drive->root;
    DiskPath walked{path.drive, {}, {}};
    for (const Bytes& part : path.parts) {
      walked.parts.push_back(part);
      DiskEntry* next = disk.Find(walked);
      if (next == nullptr) {
        next = &disk.AddEntry(*directory, part, attribute::kDirectory);
      } else if (!next->is_directory()) {
        Misuse("virtual machine: " + walked.Text() + " is a file, not a directory");
      }
      directory = next;
    }
    return *directory;
  }

  Bytes FullCurrentDirectory() const {
    return Bytes{current_drive, ':', '\\'} + disk.CurrentDosDirectory(current_drive);
  }

  uint16_t Advance(VirtualSearch& search, SearchRecord& record) const {
    if (FaultOf(search.directory.drive) == DiskFault::kNotReady) return dos_error::kDriveNotReady;
    const DiskEntry* directory = disk.FindDirectory(search.directory);
    if (directory == nullptr) return dos_error::kNoMoreFiles;
    auto later = [&](uint64_t sequence) {
      return !search.last_sequence || sequence > *search.last_sequence;
    };
    auto take = [&](const Bytes& name, uint8_t attributes, uint32_t size, uint64_t sequence) {
      if (!later(sequence) || !SearchAdmits(search.mask, attributes) ||
          !MatchesDosPattern(search.pattern, name)) {
        return false;
      }
      record.name = name;
      record.attributes = attributes;
      record.size = size;
      record.other_file_system = false;
      search.last_sequence = sequence;
      return true;
    };
    if (!search.directory.parts.empty()) {
      if (take(".", attribute::kDirectory, 0, kDotSequence)) return dos_error::kNone;
      if (take("..", attribute::kDirectory, 0, kDotDotSequence)) return dos_error::kNone;
    }
    const std::vector<Bytes> dos_names = disk.DosNamesOf(*directory);
    for (std::size_t i = 0; i < directory->children.size(); ++i) {
      const DiskEntry& entry = directory->children[i];
      const auto size = entry.contents
                            ? static_cast<uint32_t>(std::min<uint64_t>(
                                  LengthOf(entry.contents), std::numeric_limits<uint32_t>::max()))
                            : 0U;
      if (take(dos_names[i], entry.attributes, size, entry.sequence)) {
        record.other_file_system = entry.other_file_system;
        return dos_error::kNone;
      }
    }
    return dos_error::kNoMoreFiles;
  }

  uint64_t LengthOf(const std::shared_ptr<Bytes>& contents) const {
    const auto sparse = sparse_lengths.find(contents);
    return sparse == sparse_lengths.end() ? contents->size() : sparse->second;
  }

  // A new end for the file: stored bytes past it go, a hole before it stays unstored.
  void SetLength(const std::shared_ptr<Bytes>& contents, uint64_t length) {
    if (length < contents->size()) contents->resize(static_cast<std::size_t>(length));
    if (length > contents->size()) {
      sparse_lengths[contents] = length;
    } else {
      sparse_lengths.erase(contents);
    }
  }

  void CountStore() {
    ++video_stores;
    if (!video.interrupts_enabled() && last_read_in_retrace && !stored_since_read) {
      ++snow_safe_stores;
    }
    stored_since_read = true;
  }
};

VirtualMachine::VirtualMachine(VirtualOptions options)
    : state_(std::make_unique<State>(std::move(options))) {
  State& s = *state_;
  const auto blank = static_cast<uint16_t>((s.options.startup_attribute << 8) | ' ');
  for (uint16_t row = 0; row < s.video.rows(); ++row) {
    for (uint16_t column = 0; column < s.video.columns(); ++column) {
      s.video.SetCellAt(column, row, blank);
    }
  }
  for (uint32_t number = 0; number < s.vectors.size(); ++number) {
    s.vectors[number] = 0xF0000000U | number;
  }
  s.current_drive = DosUpper(s.options.current_drive);
  s.disk.AddDrive(s.current_drive);
  const DiskPath start = s.SetUpPath(s.options.current_directory);
  s.MakeDirectories(start);
  s.disk.Drive(start.drive)->current = start.parts;
}

VirtualMachine::~VirtualMachine() = default;

// --- Set-up and inspection of the disk ---

void VirtualMachine::AddDrive(char letter) {
  state_->disk.AddDrive(letter);
}

void VirtualMachine::MakeDirectory(const Bytes& path, uint8_t attributes) {
  const DiskPath where = state_->SetUpPath(path);
  DiskEntry& directory = state_->MakeDirectories(where);
  if (!where.parts.empty()) directory.attributes = attributes | attribute::kDirectory;
}

void VirtualMachine::PutFile(const Bytes& path, const Bytes& contents, uint8_t attributes) {
  State& s = *state_;
  const DiskPath where = s.SetUpPath(path);
  if (where.parts.empty()) Misuse("virtual machine: no file name in " + path);
  const auto file_attributes = static_cast<uint8_t>(attributes & ~attribute::kDirectory);
  DiskEntry& directory = s.MakeDirectories(where.Parent());
  DiskEntry* entry = s.disk.Find(where);
  if (entry == nullptr) {
    entry = &s.disk.AddEntry(directory, where.Leaf(), file_attributes);
  } else if (entry->is_directory()) {
    Misuse("virtual machine: " + path + " is a directory");
  }
  entry->attributes = file_attributes;
  *entry->contents = contents;
  s.sparse_lengths.erase(entry->contents);
}

void VirtualMachine::PutHostFile(const Bytes& directory, const std::string& host_name,
                                 const Bytes& contents, uint8_t attributes) {
  State& s = *state_;
  DiskPath where = s.SetUpPath(directory);
  DiskEntry& parent = s.MakeDirectories(where);
  where.parts.push_back(host_name);
  DiskEntry* entry = s.disk.Find(where);
  if (entry == nullptr) {
    entry = &s.disk.AddEntry(parent, host_name, attributes);
  } else if (entry->is_directory()) {
    Misuse("virtual machine: " + host_name + " is a directory");
  }
  entry->attributes = static_cast<uint8_t>(attributes & ~attribute::kDirectory);
  *entry->contents = contents;
}

std::optional<Bytes> VirtualMachine::FileContents(const Bytes& path) const {
  const auto where = state_->InspectedPath(path);
  if (!where.ok()) return std::nullopt;
  const DiskEntry* entry = state_->disk.Find(where.value);
  if (entry == nullptr || !entry->contents) return std::nullopt;
  return *entry->contents;
}

bool VirtualMachine::Exists(const Bytes& path) const {
  const auto where = state_->InspectedPath(path);
  return where.ok() && state_->disk.Find(where.value) != nullptr;
}

uint8_t VirtualMachine::AttributesOf(const Bytes& path) const {
  const auto where = state_->InspectedPath(path);
  const DiskEntry* entry = where.ok() ? state_->disk.Find(where.value) : nullptr;
  return entry == nullptr ? 0 : entry->attributes;
}

void VirtualMachine::SetAttributes(const Bytes& path, uint8_t attributes) {
  DiskEntry* entry = state_->disk.Find(state_->SetUpPath(path));
  if (entry == nullptr) Misuse("virtual machine: no entry " + path);
  // The kind of an entry stays what it is.
  entry->attributes = entry->is_directory()
                          ? static_cast<uint8_t>(attributes | attribute::kDirectory)
                          : static_cast<uint8_t>(attributes & ~attribute::kDirectory);
}

void VirtualMachine::SetFileLength(const Bytes& path, uint64_t length) {
  const DiskEntry* entry = state_->disk.Find(state_->SetUpPath(path));
  if (entry == nullptr || !entry->contents) Misuse("virtual machine: no file " + path);
  state_->SetLength(entry->contents, length);
}

void VirtualMachine::MarkOtherFileSystem(const Bytes& directory) {
  DiskEntry* entry = state_->disk.FindDirectory(state_->SetUpPath(directory));
  if (entry == nullptr) Misuse("virtual machine: no directory " + directory);
  entry->other_file_system = true;
}

void VirtualMachine::RemoveEntry(const Bytes& path) {
  const DiskPath where = state_->SetUpPath(path);
  if (where.parts.empty()) return;
  DiskEntry* directory = state_->disk.FindDirectory(where.Parent());
  if (directory != nullptr) state_->disk.RemoveEntry(*directory, where.Leaf());
}

std::vector<Bytes> VirtualMachine::Entries(const Bytes& directory) const {
  std::vector<Bytes> names;
  const auto where = state_->InspectedPath(directory);
  const DiskEntry* found = where.ok() ? state_->disk.FindDirectory(where.value) : nullptr;
  if (found == nullptr) return names;
  for (const DiskEntry& entry : found->children) names.push_back(entry.name);
  return names;
}

void VirtualMachine::SetDriveFault(char letter, DiskFault fault) {
  VirtualDrive* drive = state_->disk.Drive(letter);
  if (drive == nullptr) Misuse(std::string("virtual machine: no drive ") + letter);
  drive->fault = fault;
}

void VirtualMachine::SetFreeSpace(char letter, uint64_t bytes) {
  VirtualDrive* drive = state_->disk.Drive(letter);
  if (drive == nullptr) Misuse(std::string("virtual machine: no drive ") + letter);
  drive->free_space = bytes;
}

void VirtualMachine::SetOpenError(const Bytes& path, uint16_t error) {
  const Bytes key = state_->SetUpPath(path).Key();
  if (error == dos_error::kNone) {
    state_->open_errors.erase(key);
  } else {
    state_->open_errors[key] = error;
  }
}

void VirtualMachine::SetProgramUpdateError(uint16_t error) {
  state_->program_update_error = error;
}

// --- Keys ---

void VirtualMachine::PushKeys(std::string_view characters) {
  for (const char c : characters) PushKey({static_cast<uint8_t>(c), 0});
}

void VirtualMachine::PushKey(BiosKey key) {
  state_->keys.push_back(key);
}

void VirtualMachine::PushKeysWhenWaited(std::string_view characters) {
  for (const char c : characters) state_->keys_when_waited.push_back({static_cast<uint8_t>(c), 0});
}

std::size_t VirtualMachine::keys_left() const {
  return state_->keys.size();
}

// --- Children, events, vectors ---

const std::vector<ChildRun>& VirtualMachine::children() const {
  return state_->children;
}

void VirtualMachine::SetChildHook(std::function<void(VirtualMachine&, const ChildRun&)> hook) {
  state_->child_hook = std::move(hook);
}

const std::vector<std::string>& VirtualMachine::events() const {
  return state_->events;
}

uint32_t VirtualMachine::GetVectorValue(uint8_t number) const {
  return state_->vectors[number];
}

// --- Screen ---

VideoAdapter& VirtualMachine::video() {
  return state_->video;
}
const VideoAdapter& VirtualMachine::video() const {
  return state_->video;
}

Bytes VirtualMachine::ScreenRow(int row) const {
  Bytes text;
  for (uint16_t column = 1; column <= state_->video.columns(); ++column) {
    text += static_cast<char>(CharAt(column, row));
  }
  return text;
}

uint8_t VirtualMachine::CharAt(int column, int row) const {
  return static_cast<uint8_t>(
      state_->video.CellAt(static_cast<uint16_t>(column - 1), static_cast<uint16_t>(row - 1)) &
      0xFF);
}

uint8_t VirtualMachine::AttributeAt(int column, int row) const {
  return static_cast<uint8_t>(
      state_->video.CellAt(static_cast<uint16_t>(column - 1), static_cast<uint16_t>(row - 1)) >> 8);
}

bool VirtualMachine::beeped() const {
  return state_->beeped;
}
uint32_t VirtualMachine::video_stores() const {
  return state_->video_stores;
}
uint32_t VirtualMachine::snow_safe_stores() const {
  return state_->snow_safe_stores;
}

void VirtualMachine::SetDate(DosDate date) {
  state_->options.date = date;
}
void VirtualMachine::SetTime(DosTime time) {
  state_->options.time = time;
}

// --- BIOS video ---

uint8_t VirtualMachine::BiosVideoMode() {
  state_->Serve();
  return state_->video.mode();
}

uint16_t VirtualMachine::BiosScreenColumns() {
  state_->Serve();
  return state_->video.columns();
}

uint8_t VirtualMachine::ScreenRows() {
  state_->Serve();
  return state_->video.rows();
}

void VirtualMachine::SetVideoMode(uint8_t mode) {
  state_->Serve();
  state_->video.SetMode(mode);
}

void VirtualMachine::LoadFont8x8() {
  state_->Serve();
  state_->video.LoadFont8x8();
}

uint8_t VirtualMachine::CharacterGeneratorRows() {
  state_->Serve();
  return state_->video.CharacterGeneratorRows();
}

void VirtualMachine::SetCursorType(uint8_t start_line, uint8_t end_line) {
  state_->Serve();
  state_->video.SetCursorType(start_line, end_line);
}

void VirtualMachine::SetCursorPosition(CursorPosition position) {
  state_->Serve();
  state_->video.SetCursor(position);
}

CursorPosition VirtualMachine::GetCursorPosition() {
  state_->Serve();
  return state_->video.cursor();
}

void VirtualMachine::ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) {
  state_->Serve();
  state_->video.ScrollUp(rectangle, lines, attribute);
}

void VirtualMachine::Beep() {
  state_->Serve();
  state_->beeped = true;
}

// --- Video memory and the status port ---

uint16_t VirtualMachine::LoadVideoCell(uint16_t segment, uint32_t offset) {
  state_->Serve();
  return state_->video.Load(segment, offset);
}

void VirtualMachine::StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) {
  state_->Serve();
  state_->CountStore();
  state_->video.Store(segment, offset, cell);
}

void VirtualMachine::StoreVideoBlock(uint16_t segment, uint32_t offset,
                                     std::span<const uint16_t> cells) {
  state_->Serve();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    state_->CountStore();
    state_->video.Store(segment, offset + static_cast<uint32_t>(2 * i), cells[i]);
  }
}

uint8_t VirtualMachine::ReadPort(uint16_t port) {
  state_->Serve();
  if (port != kCgaStatusPort) return 0xFF;  // nothing answers on other ports
  const uint8_t status = state_->video.ReadStatusPort();
  state_->last_read_in_retrace = (status & kRetraceBit) != 0;
  state_->stored_since_read = false;
  return status;
}

void VirtualMachine::DisableInterrupts() {
  state_->Serve();
  state_->video.set_interrupts_enabled(false);
}

void VirtualMachine::EnableInterrupts() {
  state_->Serve();
  state_->video.set_interrupts_enabled(true);
}

// --- Keyboard ---

bool VirtualMachine::KeyWaiting() {
  State& s = *state_;
  if (!s.keys.empty()) {
    s.idle_polls = 0;
    return true;
  }
  if (++s.idle_polls > s.options.poll_limit) {
    throw VirtualMachineStuck(
        "program polls the keyboard forever: " + std::to_string(s.idle_polls) +
        " key-waiting tests in a row with nothing else done, and no key "
        "scripted");
  }
  return false;
}

BiosKey VirtualMachine::ReadKey() {
  State& s = *state_;
  s.Serve();
  if (s.keys.empty() && !s.keys_when_waited.empty()) {
    const BiosKey key = s.keys_when_waited.front();
    s.keys_when_waited.pop_front();
    return key;
  }
  if (s.keys.empty()) throw VirtualMachineStuck("program waits for a key that was not scripted");
  const BiosKey key = s.keys.front();
  s.keys.pop_front();
  return key;
}

// --- The program and its environment ---

Bytes VirtualMachine::ProgramPath() {
  state_->Serve();
  return state_->options.program_path;
}

Bytes VirtualMachine::CommandTail() {
  state_->Serve();
  return state_->options.command_tail;
}

std::optional<std::vector<Bytes>> VirtualMachine::ArgumentWords() {
  state_->Serve();
  return state_->options.argument_words;
}

std::optional<Bytes> VirtualMachine::GetEnvironment(const Bytes& name) {
  state_->Serve();
  for (const auto& [variable, value] : state_->options.environment) {
    if (DosNamesEqual(variable, name)) return value;
  }
  return std::nullopt;
}

DosResult<FileHandle> VirtualMachine::OpenProgramFile(ProgramFileAccess access) {
  state_->Serve();
  if (access == ProgramFileAccess::kUpdate && state_->program_update_error != dos_error::kNone) {
    return {0, state_->program_update_error};
  }
  return OpenFile(state_->options.program_path, access == ProgramFileAccess::kUpdate
                                                    ? FileAccess::kReadWrite
                                                    : FileAccess::kRead);
}

uint32_t VirtualMachine::DynamicMemoryBytes() {
  state_->Serve();
  return state_->options.dynamic_memory_bytes;
}

// --- Drives and directories ---

uint8_t VirtualMachine::CurrentDrive() {
  state_->Serve();
  return static_cast<uint8_t>(state_->current_drive - 'A');
}

void VirtualMachine::SelectDrive(uint8_t drive) {
  State& s = *state_;
  s.Serve();
  const auto letter = static_cast<char>('A' + drive);
  s.events.push_back(drive < 26 ? std::string("SelectDrive ") + letter
                                : "SelectDrive " + std::to_string(drive));
  if (drive < 26 && s.disk.Drive(letter) != nullptr) s.current_drive = letter;
}

DosResult<Bytes> VirtualMachine::CurrentDirectory(uint8_t drive) {
  state_->Serve();
  const VirtualDrive* found =
      drive < 26 ? state_->disk.Drive(static_cast<char>('A' + drive)) : nullptr;
  if (found == nullptr) return {Bytes(), dos_error::kInvalidDrive};
  return {state_->disk.CurrentDosDirectory(static_cast<char>('A' + drive)), dos_error::kNone};
}

uint16_t VirtualMachine::ChangeDirectory(const Bytes& path) {
  State& s = *state_;
  s.Serve();
  s.events.push_back("ChangeDirectory " + path);
  if (path.empty()) return dos_error::kPathNotFound;
  const auto where = s.Resolve(path);
  if (!where.ok()) return where.error;
  if (s.FaultOf(where.value.drive) == DiskFault::kNotReady) return dos_error::kDriveNotReady;
  if (s.disk.FindDirectory(where.value) == nullptr) return dos_error::kPathNotFound;
  s.disk.Drive(where.value.drive)->current = where.value.parts;
  return dos_error::kNone;
}

uint16_t VirtualMachine::FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                                   SearchRecord& record) {
  State& s = *state_;
  s.Serve();
  // The name part is the wildcard; what comes before it is an ordinary path.
  std::size_t name_start = pattern.find_last_of("\\/");
  name_start = name_start == Bytes::npos ? 0 : name_start + 1;
  if (name_start == 0 && pattern.size() >= 2 && pattern[1] == ':') name_start = 2;
  const auto where = s.Resolve(std::string_view(pattern).substr(0, name_start));
  auto search = std::make_shared<VirtualSearch>();
  search->pattern = pattern.substr(name_start);
  search->mask = attribute_mask;
  record.cursor = search;
  if (!where.ok()) return where.error;
  if (s.FaultOf(where.value.drive) == DiskFault::kNotReady) return dos_error::kDriveNotReady;
  if (s.disk.FindDirectory(where.value) == nullptr) return dos_error::kPathNotFound;
  search->directory = where.value;
  search->started = true;
  return s.Advance(*search, record);
}

uint16_t VirtualMachine::FindNext(SearchRecord& record) {
  state_->Serve();
  auto* search = dynamic_cast<VirtualSearch*>(record.cursor.get());
  if (search == nullptr || !search->started) return dos_error::kNoMoreFiles;
  return state_->Advance(*search, record);
}

bool VirtualMachine::RefuseDriveWalk(uint8_t drive) {
  State& s = *state_;
  s.Serve();
  const auto letter = static_cast<char>('A' + drive);
  if (!s.options.whole_host_drive || DosUpper(*s.options.whole_host_drive) != letter) {
    return false;
  }
  s.events.push_back(std::string("RefuseDriveWalk ") + letter);
  return true;
}

void VirtualMachine::ExplainDriveNotEntered(const Bytes& drive_text) {
  state_->Serve();
  state_->events.push_back("ExplainDriveNotEntered " + drive_text);
}

DosResult<Bytes> VirtualMachine::TrueName(const Bytes& path) {
  State& s = *state_;
  s.Serve();
  const auto where = s.Resolve(path);
  if (!where.ok()) return {{}, where.error};
  if (s.disk.Find(where.value) == nullptr) {
    const DiskPath parent = where.value.Parent();
    return {{},
            s.disk.FindDirectory(parent) == nullptr ? dos_error::kPathNotFound
                                                    : dos_error::kFileNotFound};
  }
  // Each part by the DOS name its directory gives it.
  Bytes text(1, where.value.drive);
  text += ":\\";
  DiskPath walked{where.value.drive, {}, {}};
  for (std::size_t i = 0; i < where.value.parts.size(); ++i) {
    const DiskEntry* directory = s.disk.FindDirectory(walked);
    const std::vector<Bytes> names = s.disk.DosNamesOf(*directory);
    for (std::size_t k = 0; k < directory->children.size(); ++k) {
      if (directory->children[k].name == where.value.parts[i]) {
        if (i > 0) text += '\\';
        text += names[k];
        break;
      }
    }
    walked.parts.push_back(where.value.parts[i]);
  }
  return {text, dos_error::kNone};
}

std::optional<Bytes> VirtualMachine::HostPath(const Bytes& /*path*/) {
  state_->Serve();
  return std::nullopt;
}

// --- Files by handle ---

DosResult<FileHandle> VirtualMachine::OpenFile(const Bytes& path, FileAccess access) {
  State& s = *state_;
  s.Serve();
  const auto where = s.ResolveForOpen(path);
  if (!where.ok()) return {0, where.error};
  const DiskFault fault = s.FaultOf(where.value.drive);
  if (s.disk.FindDirectory(where.value.Parent()) == nullptr) return {0, dos_error::kPathNotFound};
  const DiskEntry* entry = s.disk.Find(where.value);
  if (entry == nullptr) return {0, dos_error::kFileNotFound};
  if (!entry->contents || (entry->attributes & attribute::kVolumeLabel) != 0) {
    return {0, dos_error::kAccessDenied};
  }
  if (Writable(access)) {
    if ((entry->attributes & attribute::kReadOnly) != 0) return {0, dos_error::kAccessDenied};
    if (fault == DiskFault::kWriteProtected) return {0, dos_error::kWriteProtected};
  }
  if (s.handles.size() >= kMaxOpenFiles) return {0, dos_error::kTooManyOpenFiles};
  return {s.AddHandle({entry->contents, where.value.drive, access, 0}), dos_error::kNone};
}

DosResult<FileHandle> VirtualMachine::CreateFile(const Bytes& path, uint8_t attributes) {
  State& s = *state_;
  s.Serve();
  const auto where = s.ResolveForOpen(path);
  if (!where.ok()) return {0, where.error};
  const DiskFault fault = s.FaultOf(where.value.drive);
  if (fault == DiskFault::kWriteProtected) return {0, dos_error::kWriteProtected};
  DiskEntry* directory = s.disk.FindDirectory(where.value.Parent());
  if (directory == nullptr) return {0, dos_error::kPathNotFound};
  DiskEntry* entry = s.disk.Find(where.value);
  if (entry != nullptr &&
      (!entry->contents ||
       (entry->attributes & (attribute::kReadOnly | attribute::kVolumeLabel)) != 0)) {
    return {0, dos_error::kAccessDenied};
  }
  // A new name must be one that commands can carry.
  if (entry == nullptr && !IsCreatableName(where.value.written_leaf)) {
    return {0, dos_error::kPathNotFound};
  }
  if (s.handles.size() >= kMaxOpenFiles) return {0, dos_error::kTooManyOpenFiles};
  const auto created_attributes =
      static_cast<uint8_t>((attributes & kCreatableAttributes) | attribute::kArchive);
  if (entry == nullptr) {
    entry = &s.disk.AddEntry(*directory, where.value.Leaf(), created_attributes);
  } else {
    // An existing file keeps its place in the directory and is cut to nothing.
    entry->attributes = created_attributes;
    entry->contents->clear();
    s.sparse_lengths.erase(entry->contents);
  }
  return {s.AddHandle({entry->contents, where.value.drive, FileAccess::kReadWrite, 0}),
          dos_error::kNone};
}

DosResult<uint32_t> VirtualMachine::ReadFile(FileHandle handle, std::span<uint8_t> buffer) {
  State& s = *state_;
  s.Serve();
  OpenHandle* file = s.Handle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  if (!Readable(file->access)) return {0, dos_error::kAccessDenied};
  if (s.FaultOf(file->drive) == DiskFault::kNotReady) return {0, dos_error::kDriveNotReady};
  const Bytes& contents = *file->contents;
  const uint64_t length = s.LengthOf(file->contents);
  if (file->position >= length) return {0, dos_error::kNone};
  const auto count =
      static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), length - file->position));
  // Past the stored bytes lies the hole of a sparse file.
  const uint32_t stored =
      file->position >= contents.size()
          ? 0
          : std::min<uint32_t>(count, static_cast<uint32_t>(contents.size() - file->position));
  if (stored > 0) std::memcpy(buffer.data(), contents.data() + file->position, stored);
  std::fill(buffer.begin() + stored, buffer.begin() + count, uint8_t{0});
  file->position += count;
  return {count, dos_error::kNone};
}

DosResult<uint32_t> VirtualMachine::WriteFile(FileHandle handle, std::span<const uint8_t> data) {
  State& s = *state_;
  s.Serve();
  OpenHandle* file = s.Handle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  if (!Writable(file->access)) return {0, dos_error::kAccessDenied};
  const DiskFault fault = s.FaultOf(file->drive);
  if (fault == DiskFault::kNotReady) return {0, dos_error::kDriveNotReady};
  if (fault == DiskFault::kWriteProtected) return {0, dos_error::kWriteProtected};
  Bytes& contents = *file->contents;
  // A write of nothing sets the file's end at the position, as DOS does.
  if (data.empty()) {
    if (s.sparse_lengths.contains(file->contents)) {
      s.SetLength(file->contents, file->position);
    } else {
      contents.resize(file->position);
    }
    return {0, dos_error::kNone};
  }
  const uint64_t length = s.LengthOf(file->contents);
  std::size_t count = data.size();
  VirtualDrive* drive = s.disk.Drive(file->drive);
  if (drive != nullptr && drive->free_space) {
    count = static_cast<std::size_t>(std::min<uint64_t>(count, *drive->free_space));
    *drive->free_space -= count;
  }
  if (count == 0) return {0, dos_error::kNone};
  if (contents.size() < file->position + count) contents.resize(file->position + count);
  std::memcpy(contents.data() + file->position, data.data(), count);
  file->position += static_cast<uint32_t>(count);
  s.SetLength(file->contents, std::max<uint64_t>(length, contents.size()));
  return {static_cast<uint32_t>(count), dos_error::kNone};
}

DosResult<uint32_t> VirtualMachine::SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) {
  State& s = *state_;
  s.Serve();
  OpenHandle* file = s.Handle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = file->position;
  if (origin == SeekOrigin::kEnd) base = static_cast<int64_t>(s.LengthOf(file->contents));
  const int64_t target = base + offset;
  if (target < 0 || target > std::numeric_limits<uint32_t>::max()) return {0, kSeekError};
  file->position = static_cast<uint32_t>(target);
  return {file->position, dos_error::kNone};
}

DosResult<uint64_t> VirtualMachine::FileSize(FileHandle handle) {
  State& s = *state_;
  s.Serve();
  OpenHandle* file = s.Handle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return {s.LengthOf(file->contents), dos_error::kNone};
}

uint16_t VirtualMachine::TruncateFile(FileHandle handle) {
  const auto written = WriteFile(handle, {});
  return written.error;
}

uint16_t VirtualMachine::CloseFile(FileHandle handle) {
  state_->Serve();
  return state_->handles.erase(handle) == 1 ? dos_error::kNone : dos_error::kInvalidHandle;
}

// --- Children, vectors, clock ---

bool VirtualMachine::ProgramStarts(const Bytes& full_program) const {
  const State& s = *state_;
  if (s.child_hook || any_program_runs_) return true;
  const auto where = s.Resolve(full_program.substr(0, 79));
  const DiskEntry* entry = where.ok() ? s.disk.Find(where.value) : nullptr;
  return entry != nullptr && entry->contents != nullptr;
}

void VirtualMachine::SetChildEnd(ChildEnd end) {
  state_->child_end = end;
}

const std::vector<Bytes>& VirtualMachine::error_lines() const {
  return state_->error_lines;
}

ChildEnd VirtualMachine::ChildReturnCode() {
  state_->Serve();
  return state_->child_end;
}

uint16_t VirtualMachine::CheckProgram(const Bytes& program) {
  state_->Serve();
  state_->events.push_back("CheckProgram " + program);
  return ProgramStarts(program) ? dos_error::kNone : dos_error::kFileNotFound;
}

void VirtualMachine::WriteErrorLine(const Bytes& line) {
  state_->Serve();
  state_->error_lines.push_back(line);
}

uint16_t VirtualMachine::Execute(const Bytes& full_program, const Bytes& tail) {
  State& s = *state_;
  s.Serve();
  s.child_end = ChildEnd{};
  // Load-and-execute takes 79 characters of the program's path.
  const Bytes program = full_program.substr(0, 79);
  const ChildRun run{program, tail, s.FullCurrentDirectory()};
  s.children.push_back(run);
  s.events.push_back("Execute " + program + "|" + tail);
  if (s.child_hook) {
    // A child cannot change the parent's current drive or directories.
    const char drive = s.current_drive;
    std::map<char, std::vector<Bytes>> directories;
    for (const char letter : s.disk.DriveLetters()) {
      directories[letter] = s.disk.Drive(letter)->current;
    }
    const auto hook = s.child_hook;  // the hook may replace itself
    hook(*this, run);
    s.current_drive = drive;
    for (auto& [letter, parts] : directories) s.disk.Drive(letter)->current = std::move(parts);
    return dos_error::kNone;
  }
  return ProgramStarts(program) ? dos_error::kNone : dos_error::kFileNotFound;
}

uint32_t VirtualMachine::GetVector(uint8_t number) {
  state_->Serve();
  return state_->vectors[number];
}

void VirtualMachine::SetVector(uint8_t number, uint32_t address) {
  state_->Serve();
  state_->events.push_back("SetVector " + Hex(number, 2) + " " + Hex(address, 8));
  state_->vectors[number] = address;
}

DosDate VirtualMachine::GetDate() {
  state_->Serve();
  return state_->options.date;
}

DosTime VirtualMachine::GetTime() {
  state_->Serve();
  return state_->options.time;
}

// --- Standard output ---

bool VirtualMachine::ScreenShown() {
  state_->Serve();
  return state_->options.screen_shown;
}

void VirtualMachine::WriteOutputLine(std::string_view line) {
  state_->Serve();
  state_->output_lines.emplace_back(line);
}

void VirtualMachine::ShowProgress(std::string_view text) {
  state_->Serve();
  state_->progress.emplace_back(text);
}

std::optional<std::string> VirtualMachine::HostPathOf(const Bytes& path) {
  State& s = *state_;
  s.Serve();
  const auto resolved = s.Resolve(path);
  if (!resolved.ok()) return std::nullopt;
  std::string host = "/mnt/";
  host += static_cast<char>(resolved.value.drive - 'A' + 'a');
  for (const std::string& part : resolved.value.parts) host += "/" + part;
  return host;
}

const std::vector<std::string>& VirtualMachine::output_lines() const {
  return state_->output_lines;
}

const std::vector<std::string>& VirtualMachine::progress() const {
  return state_->progress;
}

std::size_t VirtualMachine::open_files() const {
  return state_->handles.size();
}

}  // namespace dkl
