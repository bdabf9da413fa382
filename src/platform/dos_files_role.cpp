/*
 * Answers each DOS file call by running Serve() first and then forwarding to the machine's view()
 * or dos_files(), whose result goes back unchanged. Drives, folders and searches take the first
 * way, open handles the second. Serve() comes before the state is read, so whatever it changes is
 * already seen by the call. NameLinks stands apart: it is static, serves nothing and works only on
 * its arguments.
 */
#include "platform/dos_files_role.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace dkl {

uint8_t DosFilesRole::CurrentDrive() {
  Serve();
  return view().current_drive();
}

void DosFilesRole::SelectDrive(uint8_t drive) {
  Serve();
  // Only 0 to 25 give a letter when added to 'A': 3 is noted as "SelectDrive D", 26 as
  // "SelectDrive 26".
  NoteChange(drive < kDriveCount ? std::string("SelectDrive ") + static_cast<char>('A' + drive)
                                 : "SelectDrive " + std::to_string(drive));
  view().SelectDrive(drive);
}

DosResult<Bytes> DosFilesRole::CurrentDirectory(uint8_t drive) {
  Serve();
  return view().CurrentDirectory(drive);
}

uint16_t DosFilesRole::ChangeDirectory(const Bytes& path) {
  Serve();
  // Noted before the outcome is known, so a change that fails is recorded too.
  NoteChange("ChangeDirectory " + path);
  return view().ChangeDirectory(path);
}

uint16_t DosFilesRole::FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                                 SearchRecord& record) {
  Serve();
  return view().FindFirst(pattern, attribute_mask, record);
}

uint16_t DosFilesRole::FindNext(SearchRecord& record) {
  Serve();
  // A static call without the view, so the record must come from an earlier search.
  return DosDriveView::FindNext(record);
}

uint16_t DosFilesRole::FindArchivesFirst(const Bytes& pattern, SearchRecord& record) {
  Serve();
  return view().FindFirst(pattern, attribute::kAll, record, [this](const SeamEntry& entry) {
    return OffersArchive(entry.host_name);
  });
}

void DosFilesRole::NameLinks(std::vector<FolderLink>& links,
                             std::span<const Bytes> listed_dos_names) {
  // Aliases are numbered in input order, so sorting must come first: longname1.txt and
  // longname2.txt become LONGNA~1.TXT and LONGNA~2.TXT, or ~2 and ~3 when a listed entry already
  // holds ~1.
  std::sort(links.begin(), links.end(), [](const FolderLink& a, const FolderLink& b) {
    return HostNameLess(a.host_name, b.host_name);
  });
  std::vector<std::string> host_names;
  for (const FolderLink& link : links) host_names.push_back(link.host_name);
  std::vector<Bytes> dos_names = AssignUnlistedDosNames(listed_dos_names, host_names);
  // Names are matched to links by index, so links must keep its order after the sort.
  for (std::size_t i = 0; i < links.size(); ++i) links[i].dos_name = std::move(dos_names[i]);
}

DosResult<Bytes> DosFilesRole::TrueName(const Bytes& path) {
  Serve();
  return view().TrueName(path);
}

DosResult<FileHandle> DosFilesRole::OpenFile(const Bytes& path, FileAccess access) {
  Serve();
  return dos_files().OpenFile(path, access);
}

DosResult<FileHandle> DosFilesRole::CreateFile(const Bytes& path, uint8_t attributes) {
  Serve();
  return dos_files().CreateFile(path, attributes);
}

DosResult<FileHandle> DosFilesRole::OpenOrCreateFile(const Bytes& path) {
  Serve();
  return dos_files().OpenOrCreateFile(path);
}

DosResult<uint32_t> DosFilesRole::ReadFile(FileHandle handle, std::span<uint8_t> buffer) {
  Serve();
  return dos_files().ReadFile(handle, buffer);
}

DosResult<uint32_t> DosFilesRole::WriteFile(FileHandle handle, std::span<const uint8_t> data) {
  Serve();
  return dos_files().WriteFile(handle, data);
}

DosResult<uint32_t> DosFilesRole::SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) {
  Serve();
  return dos_files().SeekFile(handle, offset, origin);
}

// The size has 64 bits but SeekFile's position only 32, so check the range before narrowing.
DosResult<uint64_t> DosFilesRole::FileSize(FileHandle handle) {
  Serve();
  return dos_files().FileSize(handle);
}

DosResult<uint64_t> DosFilesRole::FileLinks(FileHandle handle) {
  Serve();
  return dos_files().FileLinks(handle);
}

uint16_t DosFilesRole::TruncateFile(FileHandle handle) {
  Serve();
  return dos_files().TruncateFile(handle);
}

uint16_t DosFilesRole::CloseFile(FileHandle handle) {
  Serve();
  return dos_files().CloseFile(handle);
}

}  // namespace dkl
