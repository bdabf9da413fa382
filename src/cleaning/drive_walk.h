// The drive walk: every directory of the current drive is collected first, then each is
// searched for archives, which are cleaned one by one.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace dkl {

struct Program;

// Collects the current drive's directories and cleans every "*.ZIP" in each of them, then
// makes StartDirectory current again and frees the list.
void WalkDrive(Program& p);

}  // namespace dkl
