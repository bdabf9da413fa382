// Where the list and comment files come from, so a user can keep them without touching the
// program: DEKLUTR_LISTS, else the folder stored by /i, else a deklutr/ folder in the host's
// folders of settings, the user's before the system's (on Linux $XDG_CONFIG_HOME/deklutr/ or
// ~/.config/deklutr/, then $XDG_CONFIG_DIRS or /etc/xdg/deklutr/), the first that holds
// DEKLUTR.LST, else the current directory.
#pragma once

#include <string>

#include "state/list_source.h"

namespace dkl {

struct Program;

// Chooses the source after the stored setting was read, and forms ListPath and CommentPath
// from it. A folder that cannot serve is kept with its refusal, for the check to end on.
void ChooseListSource(Program& p);

// Ends the program with code 15 and a message naming the chosen folder when it cannot serve:
// no mounted drive reaches it, or its DOS path makes a command line too long.
void RefuseUnusableListSource(Program& p);

// Lines on standard error for a missing list or comment file: where they were looked for, and
// how to put them where the program looks.
void ExplainMissingLists(Program& p);

// The source in effect, for the help text: "DEKLUTR_LISTS=/home/me/lists (C:\HOME\ME\LISTS\)".
std::string ListSourceText(const ListSource& source);

// How a user sets the folder without /i, in one line for standard error.
std::string PerUserListsHint();

}  // namespace dkl
