// The screen as plain text, printed when a run ends so what it showed stays readable afterwards.
#pragma once

#include <string>

#include "platform/video_adapter.h"

namespace dkl {

// The rows from the top down to the last row with something on it or the cursor's row, whichever
// is lower; each row without its trailing blanks, in UTF-8 through the code page 437 table, and
// ended by '\n'. A screen with nothing on it gives nothing, so a run that cleared its screen, or
// wrote lines instead, adds no empty line to its output.
std::string FinalScreenText(const VideoAdapter& video);

}  // namespace dkl
