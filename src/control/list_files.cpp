#include "control/list_files.h"

#include "config/list_sources.h"
#include "platform/text_file.h"
#include "program/fatal_exit.h"
#include "program/program.h"

namespace dkl {

void CheckListFiles(Program& p) {
  const OperationScope scope(p.runtime, "CheckListFiles");
  RefuseUnusableListSource(p);
  for (const Text<>* path : {&p.run.ListPath, &p.run.CommentPath}) {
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
