#pragma once

namespace dkl {

struct Program;

// Returns only when both the list file and the comment file open for reading; otherwise ends
// the program with code 15, naming the first one that failed.
void CheckListFiles(Program& p);

}  // namespace dkl
