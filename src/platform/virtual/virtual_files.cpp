/*
 * Answers questions about drives, links and host paths from the machine's state, and opens the
 * program's own file. Each method here calls Serve on that state before anything else. HostPathOf
 * turns a DOS path into a /mnt/ path, and LookAtHostFolder goes the other way, then asks the drive
 * view what is there.
 */
#include "platform/virtual/virtual_files.h"

#include <algorithm>

namespace dkl {

bool VirtualFiles::RefuseDriveWalk(uint8_t drive) {
  VirtualState& s = state_;
  s.Serve();
  const auto letter = static_cast<char>('A' + drive);
  if (!s.options.whole_host_drive || DosUpper(*s.options.whole_host_drive) != letter) {
    return false;
  }
  // Only a refusal leaves an event; a drive that may be walked returns above without one.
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
  // Recorded before the answer is known, so a hold that fails is in the events too.
  s.events.push_back(std::string("HoldDriveForWalk ") + letter);
  return !s.options.drive_walked_elsewhere || DosUpper(*s.options.drive_walked_elsewhere) != letter;
}

std::vector<FolderLink> VirtualFiles::LinksIn(const Bytes& folder) {
  state_.Serve();
  const auto resolved = state_.Resolve(folder, LastPart::kMustExist);
  if (!resolved.ok()) return {};
  const auto links = state_.links.find(resolved.value.Key());
  if (links == state_.links.end()) return {};
  // A copy, so that naming the links for this call leaves the list in the state as the test set
  // it.
  std::vector<FolderLink> named = links->second;
  const auto names =
      state_.disk.ListNames(static_cast<uint8_t>(resolved.value.drive - 'A'), resolved.value.parts);
  NameLinks(named,
            names.ok() ? std::span<const Bytes>(names.value.dos_names) : std::span<const Bytes>());
  return named;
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
  // The view gives the drive as a number, 2 for C:, which makes 'c' here; a root ends as /mnt/c,
  // with no slash after it.
  host += static_cast<char>('a' + resolved.value.drive);
  for (const std::string& part : resolved.value.host_parts) host += "/" + part;
  return host;
}

HostFolder VirtualFiles::LookAtHostFolder(const std::string& folder, const Bytes& file) {
  state_.Serve();
  HostFolder look;
  // Accepts /mnt/c and /mnt/c/Games, but not /mnt/C or /mnt/cd.
  const bool on_drive = folder.size() >= 6 && folder.compare(0, 5, "/mnt/") == 0 &&
                        folder[5] >= 'a' && folder[5] <= 'z' &&
                        (folder.size() == 6 || folder[6] == '/');
  if (!on_drive) {
    for (const std::string& host_file : state_.options.unreached_host_files) {
      const std::size_t slash = host_file.rfind('/');
      // One closing slash is dropped, so /srv/x/ finds the file listed as /srv/x/A.ZIP.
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
  // Index 7 is the first character after "/mnt/c/"; the minimum keeps substr from throwing on
  // /mnt/c, which has only 6. /mnt/c/Games/Old becomes C:\Games\Old.
  for (const char c : folder.substr(std::min<std::size_t>(folder.size(), 7))) {
    path += c == '/' ? '\\' : c;
  }
  const auto resolved = state_.view.Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) return look;
  look.is_folder = true;
  const auto true_name = state_.view.TrueName(path);
  if (!true_name.ok()) return look;
  look.dos_path = true_name.value;
  // A root's name already ends in a backslash, and a second one must not follow it.
  const Bytes inside = true_name.value.back() == '\\' ? true_name.value : true_name.value + "\\";
  look.holds_file = state_.view.Resolve(inside + file, LastPart::kMustExist).ok();
  return look;
}

DosResult<FileHandle> VirtualFiles::OpenProgramFile(ProgramFileAccess access) {
  state_.Serve();
  // The error a test sets stops an update only; opening the program to read still works.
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
