// DOS name rules and path resolution on any bytes. Names: the host names of one directory (the
// input's NUL-separated parts) get DOS names that are 8.3 names, unique, matched by "*.*" and by
// themselves, and that name their own entry again; case-blind equality and listing order are
// consistent. Paths: a resolved path always stays inside its drive.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/dos_names.h"
#include "platform/hostfs/dos_path.h"

namespace {

namespace fs = std::filesystem;

// A small drive C: made once: folders and files with short, long and case-twin names.
struct Drive {
  fs::path root;
  dkl::DosFileSystem file_system{dkl::DosDrives()};

  Drive() {
    std::string pattern = (fs::temp_directory_path() / "dkl-fuzz-drive-XXXXXX").string();
    root = fs::canonical(mkdtemp(pattern.data()));
    for (const char* folder : {"GAMES", "GAMES/OLD", "games", "Long Folder.dir", "DOCS"}) {
      fs::create_directories(root / folder);
    }
    for (const char* file : {"README.TXT", "GAMES/DOOM.ZIP", "GAMES/OLD/a.zip",
                             "Long Folder.dir/x y.zip", "DOCS/\xc3\xa9t\xc3\xa9.txt"}) {
      std::ofstream(root / file) << "x";
    }
    dkl::DosDrives drives;
    drives.Mount(2, root);
    file_system = dkl::DosFileSystem(drives, root / "GAMES");
  }
  ~Drive() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

bool Inside(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_normal().lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dkl;
  static Drive drive;
  const std::string_view input = fuzz::AsText(data, size);
  const auto [first, second] = fuzz::SplitAtNul(input);

  MatchesDosPattern(first, second);
  FUZZ_CHECK(DosNamesEqual(first, second) == DosNamesEqual(second, first));
  FUZZ_CHECK(DosNamesEqual(first, first));
  FUZZ_CHECK(!HostNameLess(first, first));
  FUZZ_CHECK(!(HostNameLess(first, second) && HostNameLess(second, first)));

  // One directory's host names: unique, never empty, ".", ".." or holding a '/'.
  std::vector<std::string> host_names;
  std::set<std::string> seen;
  for (std::string_view rest = input; !rest.empty();) {
    const auto [name, after] = fuzz::SplitAtNul(rest);
    rest = after;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
      continue;
    }
    if (seen.insert(std::string(name)).second) host_names.emplace_back(name);
    if (host_names.size() == 64) break;
  }
  const std::vector<Bytes> dos_names = AssignDosNames(host_names);
  FUZZ_CHECK(dos_names.size() == host_names.size());
  const std::set<Bytes> unique(dos_names.begin(), dos_names.end());
  FUZZ_CHECK(unique.size() == dos_names.size());
  for (std::size_t i = 0; i < dos_names.size(); ++i) {
    FUZZ_CHECK(IsShortName(dos_names[i]));
    FUZZ_CHECK(dos_names[i] == DosUpper(dos_names[i]));
    FUZZ_CHECK(MatchesDosPattern("*.*", dos_names[i]));
    FUZZ_CHECK(MatchesDosPattern(dos_names[i], dos_names[i]));
    FUZZ_CHECK(FindNamePart(host_names, dos_names, dos_names[i]) == i);
  }

  for (const LastPart last : {LastPart::kMustExist, LastPart::kMayBeMissing}) {
    const auto resolved = drive.file_system.Resolve(Bytes(input), last);
    if (!resolved.ok()) continue;
    FUZZ_CHECK(resolved.value.drive == 2);
    FUZZ_CHECK(resolved.value.host == drive.root || Inside(resolved.value.host, drive.root));
    for (const std::string& part : resolved.value.host_parts) {
      FUZZ_CHECK(!part.empty() && part != "." && part != "..");
      FUZZ_CHECK(part.find_first_of(std::string_view("/\0", 2)) == Bytes::npos);
    }
    FUZZ_CHECK(last == LastPart::kMayBeMissing || resolved.value.exists);
  }
  return 0;
}
