#include "platform/virtual/virtual_files.h"

#include <algorithm>

namespace dkl {

uint8_t VirtualFiles::CurrentDrive() {
  state_.Serve();
  return state_.view.current_drive();
}

void VirtualFiles::SelectDrive(uint8_t drive) {
  state_.Serve();
  state_.events.push_back(drive < kDriveCount
                              ? std::string("SelectDrive ") + static_cast<char>('A' + drive)
                              : "SelectDrive " + std::to_string(drive));
  state_.view.SelectDrive(drive);
}

DosResult<Bytes> VirtualFiles::CurrentDirectory(uint8_t drive) {
  state_.Serve();
  return state_.view.CurrentDirectory(drive);
}

uint16_t VirtualFiles::ChangeDirectory(const Bytes& path) {
  state_.Serve();
  state_.events.push_back("ChangeDirectory " + path);
  return state_.view.ChangeDirectory(path);
}

uint16_t VirtualFiles::FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                                 SearchRecord& record) {
  state_.Serve();
  return state_.view.FindFirst(pattern, attribute_mask, record);
}

uint16_t VirtualFiles::FindNext(SearchRecord& record) {
  state_.Serve();
  return DosDriveView::FindNext(record);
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

bool VirtualFiles::HoldDriveForWalk(uint8_t drive) {
  VirtualState& s = state_;
  s.Serve();
  const auto letter = static_cast<char>('A' + drive);
  s.events.push_back(std::string("HoldDriveForWalk ") + letter);
  return !s.options.drive_walked_elsewhere || DosUpper(*s.options.drive_walked_elsewhere) != letter;
}

DosResult<Bytes> VirtualFiles::TrueName(const Bytes& path) {
  state_.Serve();
  return state_.view.TrueName(path);
}

std::vector<FolderLink> VirtualFiles::LinksIn(const Bytes& folder) {
  state_.Serve();
  const auto resolved = state_.Resolve(folder, LastPart::kMustExist);
  if (!resolved.ok()) return {};
  const auto links = state_.links.find(resolved.value.Key());
  return links == state_.links.end() ? std::vector<FolderLink>() : links->second;
}

std::optional<Bytes> VirtualFiles::HostPath(const Bytes& /*path*/) {
  state_.Serve();
  return std::nullopt;
}

std::optional<std::string> VirtualFiles::HostPathOf(const Bytes& path) {
  state_.Serve();
  const auto resolved = state_.view.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return std::nullopt;
  std::string host = "/mnt/";
  host += static_cast<char>('a' + resolved.value.drive);
  for (const std::string& part : resolved.value.host_parts) host += "/" + part;
  return host;
}

HostFolder VirtualFiles::LookAtHostFolder(const std::string& folder, const Bytes& file) {
  state_.Serve();
  HostFolder look;
  const bool on_drive = folder.size() >= 6 && folder.compare(0, 5, "/mnt/") == 0 &&
                        folder[5] >= 'a' && folder[5] <= 'z' &&
                        (folder.size() == 6 || folder[6] == '/');
  if (!on_drive) {
    for (const std::string& host_file : state_.options.unreached_host_files) {
      const std::size_t slash = host_file.rfind('/');
      const std::string_view within = std::string_view(folder).substr(
          0, folder.size() > 1 && folder.back() == '/' ? folder.size() - 1 : folder.size());
      if (slash != std::string::npos && host_file.substr(0, slash) == within &&
          DosNamesEqual(host_file.substr(slash + 1), file)) {
        look.is_folder = true;
        look.holds_file = true;
      }
    }
    return look;
  }
  Bytes path = std::string(1, DosUpper(folder[5])) + ":\\";
  for (const char c : folder.substr(std::min<std::size_t>(folder.size(), 7))) {
    path += c == '/' ? '\\' : c;
  }
  const auto resolved = state_.view.Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) return look;
  look.is_folder = true;
  const auto true_name = state_.view.TrueName(path);
  if (!true_name.ok()) return look;
  look.dos_path = true_name.value;
  const Bytes inside = true_name.value.back() == '\\' ? true_name.value : true_name.value + "\\";
  look.holds_file = state_.view.Resolve(inside + file, LastPart::kMustExist).ok();
  return look;
}

DosResult<FileHandle> VirtualFiles::OpenFile(const Bytes& path, FileAccess access) {
  state_.Serve();
  return state_.dos_files.OpenFile(path, access);
}

DosResult<FileHandle> VirtualFiles::CreateFile(const Bytes& path, uint8_t attributes) {
  state_.Serve();
  return state_.dos_files.CreateFile(path, attributes);
}

DosResult<uint32_t> VirtualFiles::ReadFile(FileHandle handle, std::span<uint8_t> buffer) {
  state_.Serve();
  return state_.dos_files.ReadFile(handle, buffer);
}

DosResult<uint32_t> VirtualFiles::WriteFile(FileHandle handle, std::span<const uint8_t> data) {
  state_.Serve();
  return state_.dos_files.WriteFile(handle, data);
}

DosResult<uint32_t> VirtualFiles::SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) {
  state_.Serve();
  return state_.dos_files.SeekFile(handle, offset, origin);
}

DosResult<uint64_t> VirtualFiles::FileSize(FileHandle handle) {
  state_.Serve();
  return state_.dos_files.FileSize(handle);
}

uint16_t VirtualFiles::TruncateFile(FileHandle handle) {
  state_.Serve();
  return state_.dos_files.TruncateFile(handle);
}

uint16_t VirtualFiles::CloseFile(FileHandle handle) {
  state_.Serve();
  return state_.dos_files.CloseFile(handle);
}

DosResult<FileHandle> VirtualFiles::OpenProgramFile(ProgramFileAccess access) {
  state_.Serve();
  if (access == ProgramFileAccess::kUpdate && state_.program_update_error != dos_error::kNone) {
    return {0, state_.program_update_error};
  }
  return state_.dos_files.OpenFile(state_.options.program_path, access == ProgramFileAccess::kUpdate
                                                                    ? FileAccess::kReadWrite
                                                                    : FileAccess::kRead);
}

uint16_t VirtualFiles::CheckProgramReplaceable() {
  state_.Serve();
  return dos_error::kNone;
}

}  // namespace dkl
