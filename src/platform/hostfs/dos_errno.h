// Host errors as DOS error codes, by one table.
#pragma once

#include <cstdint>

namespace dkl {

// The DOS error code for a host errno. Not-found is 2 here; where DOS says "path not found" (a
// missing directory part) the resolution gives 3 itself. A full disk is not an error code: writes
// report it as a short count.
uint16_t DosErrorFromErrno(int host_errno);

// Whether an errno means that nothing of that name is there (rather than that it could not be
// looked at).
bool IsNotThereErrno(int host_errno);

}  // namespace dkl
