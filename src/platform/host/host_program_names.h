// The host paths of programs that the machine hands the program in code page 437: the bundled
// interpreter that COMSPEC stands for when the host has none, and every host path given out
// with characters code page 437 lacks replaced, so the program it names can still be run.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/dos_types.h"
#include "platform/host/interpreter_search.h"

namespace dkl {

class HostProgramNames {
 public:
  // Looks for the bundled interpreter beside the program and in the install folders.
  HostProgramNames();

  const InterpreterSearch& interpreter_search() const { return interpreter_search_; }
  // Where the bundled interpreter is, or else where it was looked for first, so the check
  // before a run names it; empty when there is nowhere to look.
  const Bytes& default_comspec() const { return default_comspec_; }
  // The host path in code page 437, remembered when characters had to be replaced.
  Bytes GiveOut(const std::string& host_path);
  // The host path a text given out stands for, or nothing when it was given out unchanged.
  std::optional<std::string> HostSpelling(const Bytes& text) const;

 private:
  InterpreterSearch interpreter_search_;
  Bytes default_comspec_;
  std::map<Bytes, std::string> host_spellings_;
};

}  // namespace dkl
