// What a walk leaves out, named once each: a folder it does not enter (hidden, system, on
// another filesystem, a path too long, a symbolic link) or an archive it does not offer (a
// symbolic link). Each is counted and told to the walk's report (a log line and, off the screen,
// a plain line); the closing line counts them. Left-out items alone do not make a run partial.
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

// The closing line of a walk that left archives uncleaned or items out ("3 archives not
// cleaned; their reasons are in D:\DEKLUTR.FLS, 2 folders left out", "1 folder left out; its
// reason is in D:\DEKLUTR.FLS"); nothing for a walk that did everything.
std::optional<std::string> WalkClosingLine(const RunContext& p);

}  // namespace dkl
