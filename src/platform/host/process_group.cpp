/*
 * Kills a process group and, if asked, rescans /proc between 1 ms sleeps until no member runs or
 * time is up. Probing with kill would not do, as it still finds an unreaped leader.
 */
#include "platform/host/process_group.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace dkl {

namespace {

// The state and the process group of /proc/<pid>/stat, after the name in parentheses (which
// may hold anything, parentheses too).
bool ReadState(const std::string& pid, char& state, long& group) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  // In "7 (a) b) S 1 7" the last parenthesis ends the name, leaving state S, parent 1, group 7.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream fields(text.substr(name_end + 1));
  long parent = 0;
  return static_cast<bool>(fields >> state >> parent >> group);
}

}  // namespace

bool ProcessGroupRuns(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool runs = false;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    std::strtol(entry->d_name, &end, 10);
    // Skips names that are not wholly a number, such as "self".
    if (end == entry->d_name || *end != '\0') continue;
    char state = 0;
    long member_of = 0;
    // A process gone since readdir fails to read and counts as not running.
    if (ReadState(entry->d_name, state, member_of) && member_of == group && state != 'Z' &&
        state != 'X') {
      runs = true;
      break;
    }
  }
  ::closedir(proc);
  return runs;
}

void EndProcessGroup(pid_t group, bool until_gone, std::chrono::milliseconds longest) {
  // kill(-1) would signal every process it may, kill(0) the caller's own group.
  if (group <= 1 || ::kill(-group, SIGKILL) != 0) return;
  if (!until_gone) return;
  const auto deadline = std::chrono::steady_clock::now() + longest;
  while (ProcessGroupRuns(group) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace dkl
