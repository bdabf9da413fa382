// The drives as one program sees them over a DirectorySeam: a current drive, a current directory
// on each drive, paths resolved by the DOS rule (dos_resolution.h), true names and directory
// searches (dos_search.h). Both machines and the tools see their drives through one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/directory_seam.h"
#include "platform/dos_resolution.h"
#include "platform/dos_search.h"
#include "platform/files.h"

namespace dkl {

class DosDriveView {
 public:
  // C: is current at first. `known`, when given, is asked for and told of the names the
  // program is given (both must outlive the view).
  explicit DosDriveView(const DirectorySeam& seam, const KnownNames* known = nullptr)
      : seam_(seam), known_(known) {}

  const DirectorySeam& seam() const { return seam_; }
  uint8_t current_drive() const { return current_drive_; }
  void SelectDrive(uint8_t drive);  // a drive that does not exist leaves the current one
  // A drive's current directory in host names from its root.
  const std::vector<std::string>& CurrentParts(uint8_t drive) const;
  void SetCurrentParts(uint8_t drive, std::vector<std::string> parts);

  // "GAMES\OLD" in DOS names, empty at the root; 15 for a drive that does not exist, 3 when a
  // part is gone since it was entered.
  DosResult<Bytes> CurrentDirectory(uint8_t drive) const;
  // Changes the current directory of the path's drive (the current drive stays). 3 when it is
  // missing or not a folder; the errors of Resolve.
  uint16_t ChangeDirectory(const Bytes& path);
  // By ResolveDosPath from the current drive and directories.
  DosResult<ResolvedPath> Resolve(std::string_view path, LastPart last) const;
  // The full DOS path of an existing entry ("D:\GAMES\DOOMSH~1.ZIP"), each part by the DOS
  // name its folder gives it now. Errors as Resolve.
  DosResult<Bytes> TrueName(const Bytes& path) const;

  // Hidden, system and directory entries are found only when the mask asks for them; `offered`,
  // when given, leaves out more (StartDosSearch). 3 for a missing folder, 18 when nothing matches
  // or the search has ended.
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record,
                     const SearchOffer& offered = {}) const;
  static uint16_t FindNext(SearchRecord& record);

 private:
  void Remember(uint8_t drive, std::span<const std::string> folder, const Bytes& dos_name,
                const std::string& host_name) const;

  const DirectorySeam& seam_;
  const KnownNames* known_;
  uint8_t current_drive_ = 2;
  std::array<std::vector<std::string>, kDriveCount> current_directories_;
};

}  // namespace dkl
