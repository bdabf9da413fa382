// What a walk leaves out, named once each: a folder it does not enter (hidden, system, on
// another filesystem, a path too long, a symbolic link) or an archive it does not offer (a
// symbolic link). Each is counted and told to the walk's report (a log line and, off the screen,
// a plain line); the closing line (closing_line.h) counts them. Left-out items alone do not make a
// run partial.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cleaning/walk_report.h"

namespace dkl {

struct RunContext;

// `dos_path` in code page 437 as the log names things (D:\STASH~1), `host_path` in UTF-8 when
// the machine knows it, `reason` e.g. "not walked: hidden folder".
void NameLeftOut(RunContext& p, WalkReport& report, LeftOutKind kind, std::string_view dos_path,
                 const std::optional<std::string>& host_path, std::string_view reason);

}  // namespace dkl
