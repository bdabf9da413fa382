#include "cleaning/list_choice.h"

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

// The folder's own file when the path is relative and it has one, else the checked one.
Text<> Choose(RunContext& p, const Text<>& path, const Text<>& checked) {
  if (!IsRelative(path) || checked.empty() || Opens(p, path)) return path;
  return checked;
}

}  // namespace

void RememberCheckedLists(RunContext& p) {
  RunState& run = p.run;
  run.CheckedListPath = IsRelative(run.ListPath) ? FullPath(p, run.ListPath) : Text<>();
  run.CheckedCommentPath = IsRelative(run.CommentPath) ? FullPath(p, run.CommentPath) : Text<>();
}

ChosenLists ChooseLists(RunContext& p) {
  const RunState& run = p.run;
  ChosenLists chosen{Choose(p, run.ListPath, run.CheckedListPath),
                     Choose(p, run.CommentPath, run.CheckedCommentPath)};
  chosen.list_missing = !Opens(p, chosen.list);
  chosen.comment_missing = !Opens(p, chosen.comment);
  return chosen;
}

}  // namespace dkl
