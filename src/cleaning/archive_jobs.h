// Archives whose commands run beside the walk, as jobs of the machine (children.h): the walk
// goes on to the next archives meanwhile, and what an archive's end tells comes in the archive's
// place among the walk's events, so the log, the lines and the totals are the one-at-a-time
// walk's.
#pragma once

#include <functional>
#include <vector>

#include "platform/children.h"
#include "platform/text.h"

namespace dkl {

class ArchiveJobs {
 public:
  virtual ~ArchiveJobs() = default;

  // Waits until another archive can start and none under way is the file `name` names (another
  // name of it), each archive that ended meanwhile measured. Esc or a signal that came while it
  // waited ends the walk here, as between two archives: no archive starts after it.
  virtual void WaitForPlace(const Text<>& name) = 0;
  // Runs the archive's commands as one job. `measure` is called as soon as they have ended, in
  // the current directory of the start; `tell` afterwards, in the archive's place among the
  // walk's events, with how they went.
  virtual void Start(const Text<>& name, std::vector<JobCommand> commands,
                     std::function<void()> measure, std::function<void(const JobEnd&)> tell) = 0;
};

}  // namespace dkl
