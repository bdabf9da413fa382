// Number texts: every byte count the program shows goes through GroupDigits.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace dkl {

// The shortest decimal text of the value: a minus sign for negative values, no blanks.
Text<> NumberToText(int64_t value);

// The decimal text grouped by commas in threes, left in a field of 16 characters, or 15 when a
// comma fell at the front. The trailing blanks belong to the field. An empty text gives 16
// blanks; a text too long for the field (13 digits or more) is grouped the same way in a field
// just wide enough to hold it.
Text<> GroupDigits(const Text<>& digits);

}  // namespace dkl
