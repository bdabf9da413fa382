#pragma once

namespace dkl {

struct Program;

// Returns only when both the list file and the comment file open for reading and the machine
// lets them decide (Files::LookAtListFile); otherwise ends the program with code 15, naming the
// first one that failed, and for one that may not decide says why on standard error.
void CheckListFiles(Program& p);

}  // namespace dkl
