#include "platform/virtual/virtual_files.h"

#include <cstring>

namespace dkl {

namespace {

// A position before the start of a file (or past 4 GiB) is refused instead of wrapping around.
constexpr uint16_t kSeekError = 25;
constexpr uint8_t kCreatableAttributes =
    attribute::kReadOnly | attribute::kHidden | attribute::kSystem;

bool Readable(FileAccess access) {
  return access != FileAccess::kWrite;
}
bool Writable(FileAccess access) {
  return access != FileAccess::kRead;
}

uint16_t OpenErrorFor(const VirtualState& s, const DiskPath& path) {
  const auto found = s.open_errors.find(path.Key());
  return found == s.open_errors.end() ? dos_error::kNone : found->second;
}

// What opening and creating share: the path resolved, its injected error, a drive not ready.
DosResult<DiskPath> ResolveForOpen(const VirtualState& s, std::string_view path) {
  auto where = s.Resolve(path);
  if (!where.ok()) return where;
  if (const uint16_t error = OpenErrorFor(s, where.value); error != dos_error::kNone) {
    return {{}, error};
  }
  if (s.FaultOf(where.value.drive) == DiskFault::kNotReady) return {{}, dos_error::kDriveNotReady};
  return where;
}

uint16_t Advance(const VirtualState& s, VirtualSearch& search, SearchRecord& record) {
  if (s.FaultOf(search.directory.drive) == DiskFault::kNotReady) return dos_error::kDriveNotReady;
  const DiskEntry* directory = s.disk.FindDirectory(search.directory);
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
  const std::vector<Bytes> dos_names = s.disk.DosNamesOf(*directory);
  for (std::size_t i = 0; i < directory->children.size(); ++i) {
    const DiskEntry& entry = directory->children[i];
    const auto size = entry.contents
                          ? static_cast<uint32_t>(std::min<uint64_t>(
                                s.LengthOf(entry.contents), std::numeric_limits<uint32_t>::max()))
                          : 0U;
    if (take(dos_names[i], entry.attributes, size, entry.sequence)) {
      record.other_file_system = entry.other_file_system;
      return dos_error::kNone;
    }
  }
  return dos_error::kNoMoreFiles;
}

}  // namespace

uint8_t VirtualFiles::CurrentDrive() {
  state_.Serve();
  return static_cast<uint8_t>(state_.current_drive - 'A');
}

void VirtualFiles::SelectDrive(uint8_t drive) {
  VirtualState& s = state_;
  s.Serve();
  const auto letter = static_cast<char>('A' + drive);
  s.events.push_back(drive < 26 ? std::string("SelectDrive ") + letter
                                : "SelectDrive " + std::to_string(drive));
  if (drive < 26 && s.disk.Drive(letter) != nullptr) s.current_drive = letter;
}

DosResult<Bytes> VirtualFiles::CurrentDirectory(uint8_t drive) {
  state_.Serve();
  const VirtualDrive* found =
      drive < 26 ? state_.disk.Drive(static_cast<char>('A' + drive)) : nullptr;
  if (found == nullptr) return {Bytes(), dos_error::kInvalidDrive};
  return state_.disk.CurrentDosDirectory(static_cast<char>('A' + drive));
}

uint16_t VirtualFiles::ChangeDirectory(const Bytes& path) {
  VirtualState& s = state_;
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

uint16_t VirtualFiles::FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                                 SearchRecord& record) {
  VirtualState& s = state_;
  s.Serve();
  const SearchPattern split = SplitSearchPattern(pattern);
  const auto where = s.Resolve(split.folder);
  auto search = std::make_shared<VirtualSearch>();
  search->pattern = split.name;
  search->mask = attribute_mask;
  record.cursor = search;
  if (!where.ok()) return where.error;
  if (s.FaultOf(where.value.drive) == DiskFault::kNotReady) return dos_error::kDriveNotReady;
  if (s.disk.FindDirectory(where.value) == nullptr) return dos_error::kPathNotFound;
  search->directory = where.value;
  search->started = true;
  return Advance(s, *search, record);
}

uint16_t VirtualFiles::FindNext(SearchRecord& record) {
  state_.Serve();
  auto* search = dynamic_cast<VirtualSearch*>(record.cursor.get());
  if (search == nullptr || !search->started) return dos_error::kNoMoreFiles;
  return Advance(state_, *search, record);
}

bool VirtualFiles::RefuseDriveWalk(uint8_t drive) {
  VirtualState& s = state_;
  s.Serve();
  const auto letter = static_cast<char>('A' + drive);
  if (!s.options.whole_host_drive || DosUpper(*s.options.whole_host_drive) != letter) {
    return false;
  }
  s.events.push_back(std::string("RefuseDriveWalk ") + letter);
  return true;
}

void VirtualFiles::ExplainDriveNotEntered(const Bytes& drive_text) {
  state_.Serve();
  state_.events.push_back("ExplainDriveNotEntered " + drive_text);
}

DosResult<Bytes> VirtualFiles::TrueName(const Bytes& path) {
  VirtualState& s = state_;
  s.Serve();
  const auto where = s.Resolve(path, LastPart::kMustExist);
  if (!where.ok()) return {{}, where.error};
  const auto drive = static_cast<uint8_t>(where.value.drive - 'A');
  const auto names = DosNamesOfParts(s.disk, drive, where.value.parts);
  if (!names.ok()) return {{}, names.error};
  return {DosPathText(drive, names.value), dos_error::kNone};
}

std::optional<Bytes> VirtualFiles::HostPath(const Bytes& /*path*/) {
  state_.Serve();
  return std::nullopt;
}

std::optional<std::string> VirtualFiles::HostPathOf(const Bytes& path) {
  VirtualState& s = state_;
  s.Serve();
  const auto resolved = s.Resolve(path);
  if (!resolved.ok()) return std::nullopt;
  std::string host = "/mnt/";
  host += static_cast<char>(resolved.value.drive - 'A' + 'a');
  for (const std::string& part : resolved.value.parts) host += "/" + part;
  return host;
}

DosResult<FileHandle> VirtualFiles::OpenFile(const Bytes& path, FileAccess access) {
  VirtualState& s = state_;
  s.Serve();
  const auto where = ResolveForOpen(s, path);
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
  return s.handles.Add({entry->contents, where.value.drive, access, 0});
}

DosResult<FileHandle> VirtualFiles::CreateFile(const Bytes& path, uint8_t attributes) {
  VirtualState& s = state_;
  s.Serve();
  const auto where = ResolveForOpen(s, path);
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
  if (s.handles.full()) return {0, dos_error::kTooManyOpenFiles};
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
  return s.handles.Add({entry->contents, where.value.drive, FileAccess::kReadWrite, 0});
}

DosResult<uint32_t> VirtualFiles::ReadFile(FileHandle handle, std::span<uint8_t> buffer) {
  VirtualState& s = state_;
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

DosResult<uint32_t> VirtualFiles::WriteFile(FileHandle handle, std::span<const uint8_t> data) {
  VirtualState& s = state_;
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

DosResult<uint32_t> VirtualFiles::SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) {
  VirtualState& s = state_;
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

DosResult<uint64_t> VirtualFiles::FileSize(FileHandle handle) {
  VirtualState& s = state_;
  s.Serve();
  OpenHandle* file = s.Handle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return {s.LengthOf(file->contents), dos_error::kNone};
}

uint16_t VirtualFiles::TruncateFile(FileHandle handle) {
  const auto written = WriteFile(handle, {});
  return written.error;
}

uint16_t VirtualFiles::CloseFile(FileHandle handle) {
  state_.Serve();
  OpenHandle closed;
  return state_.handles.Take(handle, closed) ? dos_error::kNone : dos_error::kInvalidHandle;
}

DosResult<FileHandle> VirtualFiles::OpenProgramFile(ProgramFileAccess access) {
  state_.Serve();
  if (access == ProgramFileAccess::kUpdate && state_.program_update_error != dos_error::kNone) {
    return {0, state_.program_update_error};
  }
  return OpenFile(state_.options.program_path, access == ProgramFileAccess::kUpdate
                                                   ? FileAccess::kReadWrite
                                                   : FileAccess::kRead);
}

}  // namespace dkl
