// What one archive's commands did, as the shipped tools record it (platform/edit_record_form.h
// has the lines' form), and the form its lines take beside the archive's own line: each of the
// tools' lines as they wrote it, in UTF-8, behind a tab, so a script tells it from an archive's
// line (which begins with the DOS path) and from a left-out line (the DOS path, then empty size
// fields); "\trecord\tunknown" when the commands are another archiver's. The tools' own "size",
// "unchanged", "refused" and "unwritable" lines are not shown: the archive's line has its size
// after and its reasons (a command that failed recorded only its reason).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dkl {

struct RunContext;

// The lines the archive's commands recorded, as the machine took them; nothing when they are not
// known (another archiver, or the machine could not learn them).
std::optional<std::vector<std::string>> KnownRecord(const RunContext& p,
                                                    std::optional<std::vector<std::string>> taken);

// The size the last of them recorded the archive had after it (its working copy's, in a
// preview); nothing when none did.
std::optional<int64_t> RecordedSize(const std::optional<std::vector<std::string>>& record);

// The reasons the tools gave for what they refused, in the order they refused ("refused" lines).
std::vector<std::string> RecordedRefusals(const std::optional<std::vector<std::string>>& record);

// In a preview, why the real run could not write the archive, as the first tool that met it
// recorded ("unwritable" lines); nothing when none did.
std::optional<std::string> RecordedUnwritable(
    const std::optional<std::vector<std::string>>& record);

// The record's lines as the plain lines write them, "\trecord\tunknown" for an unknown one.
std::vector<std::string> RecordLines(const std::optional<std::vector<std::string>>& record);

}  // namespace dkl
