#include "cleaning/list_choice.h"

#include <array>
#include <optional>
#include <string>

#include "platform/current_directory.h"
#include "platform/text_file.h"
#include "state/run_context.h"

namespace dkl {

namespace {

bool IsRelative(const Text<>& path) {
  return !path.contains(':') && !path.view().starts_with('\\') && !path.view().starts_with('/');
}

bool Opens(RunContext& p, const Text<>& path) {
  TextFile file(p.runtime, path.str());
  file.Reset();
  if (p.runtime.TakeIoResult() != 0) return false;
  file.Close();
  p.runtime.TakeIoResult();
  return true;
}

Text<> FullPath(RunContext& p, const Text<>& path) {
  const DosResult<Bytes> full = p.machine.files().TrueName(path.str());
  return full.ok() ? Text<>(full.value) : Text<>();
}

Text<> CurrentFolder(RunContext& p) {
  const DosResult<Bytes> here = FullCurrentDirectory(p.machine.files());
  return here.ok() ? Text<>(here.value) : Text<>();
}

// The folder's own file, named as the log names things: D:\SHARE\DEKLUTR.LST.
std::string OwnFilePath(const Text<>& folder, const Text<>& path) {
  std::string full = folder.str();
  if (!full.empty() && full.back() != '\\') full += '\\';
  return full + path.str();
}

// A folder's own file that is there but may not decide (list_file.h on the host).
struct PassedOver {
  const Text<>* path;
  std::string reason;
};

// Whether the folder's own file decides, and whether it was found to open on the way.
enum class OwnFile { kDecidesUnopened, kDecidesOpened, kStandsAside };

// The folder's own file decides when the path is absolute, no file was checked at start to stand
// in for it, or it is there and may decide. One that may not is noted in `passed_over`.
OwnFile OwnFileDecides(RunContext& p, const Text<>& path, const Text<>& checked,
                       std::optional<PassedOver>& passed_over) {
  if (!IsRelative(path) || checked.empty()) return OwnFile::kDecidesUnopened;
  Files::ListFileLook look = p.machine.files().LookAtListFile(path.str());
  if (look.refusal) {
    passed_over = PassedOver{&path, std::move(*look.refusal)};
    return OwnFile::kStandsAside;
  }
  // Most folders have none: a look that found nothing needs no open to fail as well.
  if (look.missing) return OwnFile::kStandsAside;
  return Opens(p, path) ? OwnFile::kDecidesOpened : OwnFile::kStandsAside;
}

// The file the commands get, and whether it is missing; the folder's own file, just opened, is
// not opened again.
Text<> Choose(RunContext& p, const Text<>& path, const Text<>& checked,
              std::optional<PassedOver>& passed_over, bool& missing) {
  const OwnFile own = OwnFileDecides(p, path, checked, passed_over);
  const Text<>& chosen = own == OwnFile::kStandsAside ? checked : path;
  missing = own != OwnFile::kDecidesOpened && !Opens(p, chosen);
  return chosen;
}

// Noted once for each folder, the first time an archive in it comes.
std::vector<PassedOverList> NotePassedOver(
    RunContext& p, const std::array<std::optional<PassedOver>, 2>& passed_over) {
  std::vector<PassedOverList> noted;
  if (!passed_over[0] && !passed_over[1]) return noted;
  const Text<> folder = CurrentFolder(p);
  if (folder == p.run.PassedOverListsIn) return noted;
  p.run.PassedOverListsIn = folder;
  for (const std::optional<PassedOver>& file : passed_over) {
    if (file) noted.push_back({OwnFilePath(folder, *file->path), file->reason});
  }
  return noted;
}

}  // namespace

void RememberCheckedLists(RunContext& p) {
  RunState& run = p.run;
  run.CheckedListPath = IsRelative(run.ListPath) ? FullPath(p, run.ListPath) : Text<>();
  run.CheckedCommentPath = IsRelative(run.CommentPath) ? FullPath(p, run.CommentPath) : Text<>();
}

ChosenLists ChooseLists(RunContext& p) {
  const RunState& run = p.run;
  std::array<std::optional<PassedOver>, 2> passed_over;
  ChosenLists chosen;
  chosen.list = Choose(p, run.ListPath, run.CheckedListPath, passed_over[0], chosen.list_missing);
  chosen.comment =
      Choose(p, run.CommentPath, run.CheckedCommentPath, passed_over[1], chosen.comment_missing);
  chosen.passed_over = NotePassedOver(p, passed_over);
  return chosen;
}

}  // namespace dkl
