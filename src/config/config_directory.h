// The directory /i stores, made to name the same folder from wherever the program is started
// later, and the warning when that folder does not hold the list and comment files.
#pragma once

#include "state/run_state.h"

namespace dkl {

struct RunContext;

// The typed directory as a full path with its drive letter, ending in a backslash: an existing
// folder by its DOS path (so "/home/me/lists" on C: is C:\HOME\ME\LISTS\), any other one with
// the current drive (and, for a relative one, the current directory) put before it. What would
// not fit the 39 characters stays as typed.
Text<kConfigDirectoryMax> FullConfigDirectory(RunContext& p,
                                              const Text<kConfigDirectoryMax>& typed);

// A line on standard error when the stored directory lacks DEKLUTR.LST or DEKLUTR.CMT (or is
// no folder at all): every later /s and /a would end with exit code 15.
void WarnOfMissingListFiles(RunContext& p);

}  // namespace dkl
