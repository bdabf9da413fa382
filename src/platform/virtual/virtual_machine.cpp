/*
 * Builds the virtual machine and gives a test its controls: the disk's contents and faults,
 * scripted keys, job order, and a view of the screen and records. The roles and these methods all
 * work on one VirtualState, so what a test changes is seen by the program at its next call. Set-up
 * paths go through SetUpPath, which treats a missing drive as misuse, while the inspecting methods
 * answer with an empty result instead.
 */
#include "platform/virtual/virtual_machine.h"

#include <cctype>
#include <utility>

namespace dkl {

namespace {

// What a test sets up or inspects, by host names or DOS names; a bad path is the test's own
// mistake.
DosResult<DiskPath> InspectedPath(const VirtualState& s, const Bytes& path) {
  return s.disk.ResolveSetUpPath(path, s.current_drive(), s.CurrentParts());
}

// The checked form of InspectedPath. Code after a Misuse call, here and below, uses the value just
// tested, so it relies on Misuse not returning.
DiskPath SetUpPath(const VirtualState& s, const Bytes& path) {
  auto resolved = InspectedPath(s, path);
  if (!resolved.ok()) Misuse("virtual machine: no drive for " + path);
  return std::move(resolved.value);
}

// Walks to the directory, creating missing ones on the way.
DiskEntry& MakeDirectories(VirtualState& s, const DiskPath& path) {
  VirtualDrive* drive = s.disk.Drive(path.drive);
  if (drive == nullptr) Misuse("virtual machine: no drive " + path.Text());
  DiskEntry* directory = &drive->root;
  // Grows by one part a turn, so Find looks up each folder on the way: for C:\A\B with only A
  // present, the first turn finds A and the second adds B.
  DiskPath walked{path.drive, {}, {}};
  for (const Bytes& part : path.parts) {
    walked.parts.push_back(part);
    DiskEntry* next = s.disk.Find(walked);
    if (next == nullptr) {
      // Adding may move the other children of this directory in memory, but the directory itself
      // lives in its parent's list, so the pointer to it stays good.
      next = &s.disk.AddEntry(*directory, part, attribute::kDirectory);
    } else if (!next->is_directory()) {
      Misuse("virtual machine: " + walked.Text() + " is a file, not a directory");
    }
    directory = next;
  }
  return *directory;
}

}  // namespace

// The state must be built before the roles, since each is given a reference to it.
VirtualMachine::VirtualMachine(VirtualOptions options)
    : state_(std::make_unique<VirtualState>(std::move(options))),
      video_(*state_),
      keyboard_(*state_),
      clock_(*state_),
      children_(*state_, *this),
      files_(*state_),
      streams_(*state_),
      invocation_(*state_) {
  VirtualState& s = *state_;
  // A cell holds the attribute in its high byte and the character in its low one: attribute 0x07
  // with a space is 0x0720.
  const auto blank = static_cast<uint16_t>((s.options.startup_attribute << 8) | ' ');
  for (uint16_t row = 0; row < s.video.rows(); ++row) {
    for (uint16_t column = 0; column < s.video.columns(); ++column) {
      s.video.SetCellAt(column, row, blank);
    }
  }
  for (uint32_t number = 0; number < s.vectors.size(); ++number) {
    // Each vector starts with a value of its own, such as 0xF0000021 for number 0x21, so a changed
    // one can be told from the rest.
    s.vectors[number] = 0xF0000000U | number;
  }
  const char letter = DosUpper(s.options.current_drive);
  // The drive has to exist and be selected before the starting directory is resolved, as a path
  // without a letter is taken on the current drive.
  s.disk.AddDrive(letter);
  s.view.SelectDrive(static_cast<uint8_t>(letter - 'A'));
  const DiskPath start = SetUpPath(s, s.options.current_directory);
  MakeDirectories(s, start);
  // Set on the drive the path names, after its folders have been made, so the current directory
  // exists from the start.
  s.view.SetCurrentParts(static_cast<uint8_t>(start.drive - 'A'), start.parts);
}

VirtualMachine::~VirtualMachine() = default;

// --- Set-up and inspection of the disk ---

void VirtualMachine::AddDrive(char letter) {
  state_->disk.AddDrive(letter);
}

void VirtualMachine::MakeDirectory(const Bytes& path, uint8_t attributes) {
  const DiskPath where = SetUpPath(*state_, path);
  DiskEntry& directory = MakeDirectories(*state_, where);
  // Only the last folder of the path gets the attributes, even if it was there before; those made
  // on the way are plain directories, and a root is left alone.
  if (!where.parts.empty()) directory.attributes = attributes | attribute::kDirectory;
}

void VirtualMachine::PutFile(const Bytes& path, const Bytes& contents, uint8_t attributes) {
  VirtualState& s = *state_;
  const DiskPath where = SetUpPath(s, path);
  if (where.parts.empty()) Misuse("virtual machine: no file name in " + path);
  // The directory bit is taken out, or the entry would pass for a folder while holding a file's
  // bytes.
  const auto file_attributes = static_cast<uint8_t>(attributes & ~attribute::kDirectory);
  DiskEntry& directory = MakeDirectories(s, where.Parent());
  DiskEntry* entry = s.disk.Find(where);
  if (entry == nullptr) {
    entry = &s.disk.AddEntry(directory, where.Leaf(), file_attributes);
  } else if (entry->is_directory()) {
    Misuse("virtual machine: " + path + " is a directory");
  }
  // An existing file is overwritten in place: it keeps its position in the folder, and handles
  // open on it see the new bytes.
  entry->attributes = file_attributes;
  *entry->contents = contents;
  // Tells the disk the new length, in case the file was given a longer one before.
  s.disk.SetLength(entry->contents, contents.size());
}

void VirtualMachine::PutHostFile(const Bytes& directory, const std::string& host_name,
                                 const Bytes& contents, uint8_t attributes) {
  VirtualState& s = *state_;
  // Only the directory is resolved. The host name is added as one part just as it is spelled, so
  // it need not be a valid DOS name.
  DiskPath where = SetUpPath(s, directory);
  DiskEntry& parent = MakeDirectories(s, where);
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
  const auto where = InspectedPath(*state_, path);
  if (!where.ok()) return std::nullopt;
  const DiskEntry* entry = state_->disk.Find(where.value);
  // A directory holds no contents and so gives nullopt, as a missing file does. A sparse file
  // gives its stored bytes without the hole.
  if (entry == nullptr || !entry->contents) return std::nullopt;
  return *entry->contents;
}

bool VirtualMachine::Exists(const Bytes& path) const {
  const auto where = InspectedPath(*state_, path);
  // A drive's root counts as existing, since Find returns it for a path with no parts.
  return where.ok() && state_->disk.Find(where.value) != nullptr;
}

uint8_t VirtualMachine::AttributesOf(const Bytes& path) const {
  const auto where = InspectedPath(*state_, path);
  const DiskEntry* entry = where.ok() ? state_->disk.Find(where.value) : nullptr;
  // 0 stands both for a missing entry and for a file with no attributes; Exists tells them apart.
  return entry == nullptr ? 0 : entry->attributes;
}

void VirtualMachine::SetAttributes(const Bytes& path, uint8_t attributes) {
  DiskEntry* entry = state_->disk.Find(SetUpPath(*state_, path));
  if (entry == nullptr) Misuse("virtual machine: no entry " + path);
  // The kind of an entry stays what it is.
  entry->attributes = entry->is_directory()
                          ? static_cast<uint8_t>(attributes | attribute::kDirectory)
                          : static_cast<uint8_t>(attributes & ~attribute::kDirectory);
}

void VirtualMachine::SetFileLength(const Bytes& path, uint64_t length) {
  const DiskEntry* entry = state_->disk.Find(SetUpPath(*state_, path));
  if (entry == nullptr || !entry->contents) Misuse("virtual machine: no file " + path);
  // A length beyond the stored bytes takes no memory: 10 bytes set to 5,000,000,000 stay 10 stored
  // bytes with a hole after them.
  state_->disk.SetLength(entry->contents, length);
}

void VirtualMachine::MarkOtherFileSystem(const Bytes& directory) {
  DiskEntry* entry = state_->disk.FindDirectory(SetUpPath(*state_, directory));
  if (entry == nullptr) Misuse("virtual machine: no directory " + directory);
  entry->other_file_system = true;
}

void VirtualMachine::AddSymbolicLink(const Bytes& directory, const std::string& host_name,
                                     bool to_folder) {
  const DiskPath where = SetUpPath(*state_, directory);
  if (state_->disk.FindDirectory(where) == nullptr) {
    Misuse("virtual machine: no directory " + directory);
  }
  std::string host = "/mnt/";
  host += static_cast<char>(std::tolower(static_cast<unsigned char>(where.drive)));
  for (const std::string& part : where.parts) host += "/" + part;
  // Links are kept beside the disk, not as entries in it, so Find and Entries do not show them.
  // The list is filed under the folder's Key, by which VirtualFiles::LinksIn looks it up. A link
  // Old in C:\Games gets the host path /mnt/c/Games/Old.
  state_->links[where.Key()].push_back({host_name, host + "/" + host_name, to_folder, {}});
}

void VirtualMachine::RemoveEntry(const Bytes& path) {
  const DiskPath where = SetUpPath(*state_, path);
  // A root cannot be removed; the call does nothing, as it does when the parent folder is missing.
  if (where.parts.empty()) return;
  DiskEntry* directory = state_->disk.FindDirectory(where.Parent());
  if (directory != nullptr) state_->disk.RemoveEntry(*directory, where.Leaf());
}

std::vector<Bytes> VirtualMachine::Entries(const Bytes& directory) const {
  std::vector<Bytes> names;
  const auto where = InspectedPath(*state_, directory);
  const DiskEntry* found = where.ok() ? state_->disk.FindDirectory(where.value) : nullptr;
  if (found == nullptr) return names;
  // These are host names in creation order, not DOS names. A missing directory gives the same
  // empty list as an empty one.
  for (const DiskEntry& entry : found->children) names.push_back(entry.name);
  return names;
}

void VirtualMachine::SetDriveFault(char letter, DiskFault fault) {
  VirtualDrive* drive = state_->disk.Drive(letter);
  if (drive == nullptr) Misuse(std::string("virtual machine: no drive ") + letter);
  // Also felt by files already open, because VirtualFile asks for the drive's fault at each read
  // and write.
  drive->fault = fault;
}

void VirtualMachine::SetFreeSpace(char letter, uint64_t bytes) {
  VirtualDrive* drive = state_->disk.Drive(letter);
  if (drive == nullptr) Misuse(std::string("virtual machine: no drive ") + letter);
  // VirtualFile::Write counts this down as it stores bytes; a new call replaces whatever is left.
  drive->free_space = bytes;
}

void VirtualMachine::SetOpenError(const Bytes& path, uint16_t error) {
  // The file need not exist yet, as the path keeps the spelling of parts that name nothing.
  state_->disk.SetOpenError(SetUpPath(*state_, path), error);
}

void VirtualMachine::SetProgramUpdateError(uint16_t error) {
  state_->program_update_error = error;
}

// --- Keys ---

void VirtualMachine::PushKeys(std::string_view characters) {
  // Each character becomes one key with 0 in its second field; a key that needs another value
  // there goes through PushKey.
  for (const char c : characters) PushKey({static_cast<uint8_t>(c), 0});
}

void VirtualMachine::PushKey(BiosKey key) {
  state_->keys.push_back(key);
}

void VirtualMachine::PushKeysWhenWaited(std::string_view characters) {
  // ReadKey turns to this queue only when the ordinary one is empty, and keys_left does not count
  // it.
  for (const char c : characters) state_->keys_when_waited.push_back({static_cast<uint8_t>(c), 0});
}

std::size_t VirtualMachine::keys_left() const {
  return state_->keys.size();
}

// --- Children, events, vectors ---

const std::vector<ChildRun>& VirtualMachine::child_runs() const {
  return state_->children;
}

void VirtualMachine::SetChildHook(std::function<void(VirtualMachine&, const ChildRun&)> hook) {
  state_->child_hook = std::move(hook);
}

const std::vector<std::string>& VirtualMachine::events() const {
  // A reference to the live record, so later events appear in it; copy it to compare before and
  // after.
  return state_->events;
}

uint32_t VirtualMachine::GetVectorValue(uint8_t number) const {
  return state_->vectors[number];
}

// --- Screen ---

VideoAdapter& VirtualMachine::adapter() {
  return state_->video;
}
const VideoAdapter& VirtualMachine::adapter() const {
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
  // Columns and rows count from 1 here and from 0 in the adapter, so CharAt(1, 1) reads cell 0, 0.
  // Of a cell 0x1F41 this gives 0x41, and AttributeAt gives 0x1F.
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

void VirtualMachine::SetChildEnd(ChildEnd end) {
  state_->child_end = end;
}

void VirtualMachine::WriteRecordLine(std::string line) {
  // When a job's command is running, the line goes to that job's record, because VirtualJobs::Run
  // swaps in an empty one for the time of its commands.
  state_->record_lines.push_back(std::move(line));
}

void VirtualMachine::RunJobs(unsigned at_once, std::vector<Bytes> end_first) {
  // VirtualJobs::HasRoom compares the jobs under way with this number, so 0 leaves room for none.
  state_->jobs_at_once = at_once;
  // Paths are compared exactly with a job's full path, so they must be spelled as in its
  // JobStarted event.
  state_->jobs_end_first = std::move(end_first);
}

void VirtualMachine::RequestEnd() {
  // Only a flag: the program ends when it next tests for a key or reads one, where the keyboard
  // throws ProgramEnd.
  state_->end_requested = true;
}

const std::vector<Bytes>& VirtualMachine::error_lines() const {
  return state_->error_lines;
}

const std::vector<std::string>& VirtualMachine::output_lines() const {
  return state_->output_lines;
}

const std::vector<std::string>& VirtualMachine::progress() const {
  return state_->progress;
}

std::size_t VirtualMachine::open_files() const {
  return state_->dos_files.open_files();
}

void VirtualMachine::set_any_program_runs(bool any) {
  state_->any_program_runs = any;
}

}  // namespace dkl
