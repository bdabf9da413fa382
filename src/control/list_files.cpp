#include "control/list_files.h"

#include <optional>
#include <string>

#include "config/list_sources.h"
#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "platform/text_file.h"
#include "program/fatal_exit.h"
#include "program/program.h"

namespace dkl {

namespace {

// The file by its full DOS path and, where there is one, its host path.
std::string NamedFile(Program& p, const Text<>& path) {
  Files& files = p.machine.files();
  const DosResult<Bytes> full = files.TrueName(path.str());
  std::string named = Cp437ToUtf8(full.ok() ? full.value : path.str());
  if (const auto host = files.HostPathOf(path.str())) named += " (" + *host + ")";
  return named;
}

// A start file that is there but may not decide ends the run before anything is measured: it
// would serve every folder of the walk without one of its own.
void RefuseUnusableStartFile(Program& p, const Text<>& path) {
  const std::optional<std::string> refusal = p.machine.files().LookAtListFile(path.str()).refusal;
  if (!refusal) return;
  p.machine.streams().WriteErrorLine(Utf8ToCp437Replacing(
      "deklutr: " + NamedFile(p, path) + " may not be used: " + *refusal +
      "; inside a drive mounted by name a list or comment file is used only when it and its "
      "folder belong to you or to root and neither may be written by group or others, and it is "
      "a regular file of one name and no more than a list can need"));
  FatalExit(p, kListsNotFoundExitCode, (" File " + path + " may not be used.  Exiting").view());
}

}  // namespace

void CheckListFiles(Program& p) {
  const OperationScope scope(p.runtime, "CheckListFiles");
  RefuseUnusableListSource(p);
  for (const Text<>* path : {&p.run.ListPath, &p.run.CommentPath}) {
    RefuseUnusableStartFile(p, *path);
    TextFile file(p.runtime, path->str());
    file.Reset();
    if (p.runtime.TakeIoResult() != 0) {
      ExplainMissingLists(p);
      FatalExit(p, kListsNotFoundExitCode, (" File " + *path + " not found.  Exiting").view());
    }
    file.Close();
    p.runtime.CheckIo();
  }
}

}  // namespace dkl
