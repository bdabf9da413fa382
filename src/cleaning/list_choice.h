// Which list and comment files an archive's commands name. Paths set relative (no directory
// configured) are looked for in the folder where the commands run, as ever; a folder without its
// own file gets the one the start-up check found there, by its full DOS path. A file that is not
// there when an archive's turn comes runs none of its commands, so no archive is half-cleaned.
// A folder's own file that is there but may not decide (on a host, a file others could have put
// or changed there: Files::LookAtListFile) counts as absent, and is noted with why, once for
// each folder, for the report to be told.
#pragma once

#include <string>
#include <vector>

#include "platform/text.h"

namespace dkl {

struct RunContext;

// After the start-up check: notes the full DOS paths of the files it found.
void RememberCheckedLists(RunContext& p);

// A folder's own list or comment file that may not decide: D:\SHARE\DEKLUTR.LST, and why.
struct PassedOverList {
  std::string dos_path;
  std::string reason;
};

struct ChosenLists {
  Text<> list;
  Text<> comment;
  bool list_missing = false;  // then no command may run
  bool comment_missing = false;
  std::vector<PassedOverList> passed_over;  // the first time an archive of the folder comes
};

// For the archive's commands, in the current directory.
ChosenLists ChooseLists(RunContext& p);

}  // namespace dkl
