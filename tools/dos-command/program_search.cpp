#include "program_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/cp437.h"
#include "platform/hostfs/dos_path.h"
#include "platform/posix/full_io.h"
#include "platform/posix/unique_fd.h"

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;

bool SameName(std::string_view a, std::string_view b) {
  // Letters that differ only in case have UTF-8 forms of one length, so most names are told
  // apart before any conversion.
  if (a.size() != b.size()) return false;
  const auto a437 = Utf8ToCp437(a);
  const auto b437 = Utf8ToCp437(b);
  return a437 && b437 && DosNamesEqual(*a437, *b437);
}

bool HasSuffix(std::string_view word, std::string_view suffix) {
  return word.size() > suffix.size() && SameName(word.substr(word.size() - suffix.size()), suffix);
}

std::vector<std::string> Candidates(std::string_view word) {
  std::vector<std::string> candidates{std::string(word)};
  const std::string_view last_part = word.substr(word.find_last_of("\\/") + 1);
  if (last_part.find('.') == std::string_view::npos) {
    candidates.push_back(std::string(word) + ".COM");
    candidates.push_back(std::string(word) + ".EXE");
  } else if (HasSuffix(word, ".COM") || HasSuffix(word, ".EXE")) {
    candidates.emplace_back(word.substr(0, word.size() - 4));
  }
  return candidates;
}

// An executable host program: an ELF binary or a script. A DOS .EXE carries MZ and cannot run.
bool IsRunnable(const fs::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      access(path.c_str(), X_OK) != 0) {
    return false;
  }
  // Four bytes by a plain read: a file stream would build the C++ locale for them.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) return false;
  std::array<uint8_t, 4> magic{};
  const FullIo got = ReadFull(file.get(), magic);
  const std::string_view start(reinterpret_cast<const char*>(magic.data()), got.done);
  return start ==
             "\x7f"
             "ELF" ||
         start.substr(0, 2) == "#!";
}

std::vector<std::string> ReadDirectoryNames(const fs::path& directory) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(directory.c_str()), closedir);
  if (!stream) return names;
  while (const dirent* entry = readdir(stream.get())) names.emplace_back(entry->d_name);
  return names;
}

// A folder's names as they were when it was last read, and what it was then.
struct ReadFolder {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};  // its modification time: a name added or removed moves it
  bool settled = false;        // changed before the read began, so a later change shows
  std::vector<std::string> names;
};

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The times are the filesystem's coarse clock: a change in the very tick of the read would not
// move them, so a folder changed in that tick is read again.
bool Unchanged(const ReadFolder& read, const struct stat& now) {
  return read.settled && read.device == now.st_dev && read.inode == now.st_ino &&
         !Before(read.changed, now.st_mtim) && !Before(now.st_mtim, read.changed);
}

// The interpreter's own folder is searched for every command, in processes forked from the
// program, which searched it at its start for the same tools: read again only once changed.
// Per thread, so that no lock is held at a fork.
const std::vector<std::string>& DirectoryNames(const fs::path& directory,
                                               const struct stat& status) {
  thread_local std::vector<ReadFolder> folders;
  for (const ReadFolder& read : folders) {
    if (Unchanged(read, status)) return read.names;
  }
  struct timespec reading {};
  clock_gettime(CLOCK_REALTIME_COARSE, &reading);
  if (folders.size() >= 8) folders.clear();
  folders.push_back({status.st_dev, status.st_ino, status.st_mtim, Before(status.st_mtim, reading),
                     ReadDirectoryNames(directory)});
  return folders.back().names;
}

}  // namespace

std::optional<std::string> PickProgram(std::string_view word, const std::vector<std::string>& names,
                                       const std::function<bool(const std::string&)>& runnable) {
  if (word.empty()) return std::nullopt;
  const std::vector<std::string> candidates = Candidates(word);
  // One pass over the directory, keeping the best so far: earlier candidate, then exact
  // spelling, then lowest bytes.
  struct Rank {
    std::size_t candidate;
    bool case_blind;
    const std::string* name;
  };
  std::optional<Rank> best;
  auto better = [](const Rank& a, const Rank& b) {
    if (a.candidate != b.candidate) return a.candidate < b.candidate;
    if (a.case_blind != b.case_blind) return !a.case_blind;
    return *a.name < *b.name;
  };
  for (const std::string& name : names) {
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const bool exact = name == candidates[k];
      if (!exact && !SameName(name, candidates[k])) continue;
      const Rank rank{k, !exact, &name};
      if ((!best || better(rank, *best)) && runnable(name)) best = rank;
      break;
    }
  }
  if (!best) return std::nullopt;
  return *best->name;
}

std::vector<fs::path> ProgramSearchPath(std::string_view path_variable,
                                        const fs::path& own_directory) {
  // A relative entry (".", "bin", an empty one) names a folder below wherever the command runs,
  // which is a cleaned folder: only absolute ones are searched.
  std::vector<fs::path> directories;
  if (own_directory.is_absolute()) directories.push_back(own_directory);
  while (!path_variable.empty()) {
    const std::size_t end = std::min(path_variable.find(':'), path_variable.size());
    const fs::path entry(path_variable.substr(0, end));
    if (entry.is_absolute()) directories.push_back(entry);
    path_variable.remove_prefix(std::min(path_variable.size(), end + 1));
  }
  return directories;
}

std::optional<fs::path> FindProgram(std::string_view word,
                                    const std::vector<fs::path>& search_path) {
  const std::size_t folder_end = word.find_last_of("\\/:");
  if (folder_end != std::string_view::npos) {
    // The folder part is a DOS path like any other; the name is looked for in it.
    const std::string folder(word.substr(0, folder_end + 1));
    const auto resolved = ResolveToolPath(folder);
    if (!resolved.ok()) return std::nullopt;
    return FindProgram(word.substr(folder_end + 1), {resolved.value});
  }
  // A folder named twice (PATH often holds /bin beside /usr/bin, its link) is read once.
  std::vector<std::pair<dev_t, ino_t>> searched;
  for (const fs::path& directory : search_path) {
    struct stat status {};
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    const std::pair identity{status.st_dev, status.st_ino};
    if (std::find(searched.begin(), searched.end(), identity) != searched.end()) continue;
    searched.push_back(identity);
    const auto picked =
        PickProgram(word, DirectoryNames(directory, status),
                    [&](const std::string& name) { return IsRunnable(directory / name); });
    if (picked) return directory / *picked;
  }
  return std::nullopt;
}

}  // namespace dkl::tools
