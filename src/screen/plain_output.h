// A run whose screen nobody sees (standard output a file or a pipe, or a terminal that cannot
// show it): a walk is told in lines on standard output and a progress line where a user watches,
// not drawn. The status fields then feed the progress line instead of the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "screen/status_field.h"

namespace dkl {

struct Program;

struct PlainOutput {
  bool active = false;   // the screen is not shown
  bool walking = false;  // a walk has started and not yet reported
  Text<> folder;         // the folder the progress line names, with its drive
  int64_t saved = 0;     // the saving as of the last archive done
};

// Asks the machine whether its screen is shown; once, at start-up.
void ChoosePlainOutput(Program& p);

// One line on standard output: the text in code page 437, shown in the host's own text.
void WritePlainLine(Program& p, std::string_view text);

// A status field's value, off the screen: the folder and the saving (on the bytes after) are
// noted, and the progress line (archives so far, bytes saved, the folder) is shown again.
void NotePlainStatus(Program& p, StatusFieldCode code, const Text<>& value);

// Takes the progress line away; at the end of a walk.
void EndPlainProgress(Program& p);

}  // namespace dkl
