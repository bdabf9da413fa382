// What the archive tools print: one line each on standard output, names shown the way a PC
// screen shows them (code page 437 in UTF-8), so no name can send escapes to the terminal.
#pragma once

#include <string>
#include <string_view>

#include "platform/posix/result.h"
#include "zip_writer.h"

namespace dkl::tools {

// A member name for display, however it is stored.
std::string ShowMemberName(std::string_view stored_name, bool stored_as_utf8);

// Text from the host command line (UTF-8) for display.
std::string ShowTypedText(std::string_view typed);

void PrintLine(std::string_view line);

// Prints "<subject> <failure text>" and gives the exit code for it.
int ReportFailure(std::string_view subject, const Failure& failure);

// How many bytes after the comment an edit leaves out (zip_writer.h: KeepsTrailer).
std::size_t DroppedTrailerBytes(const Archive& archive, const ArchiveEdit& edit);

// "; N bytes after the end record dropped", or nothing for none.
std::string DroppedTrailerNote(std::size_t dropped);

// After "nothing to ...", where the run still removed what an interrupted edit had left.
inline constexpr const char* kLeftoversNote = "; what an interrupted edit left is removed";

// ".ZIP" appended to an archive name whose last part has no extension.
std::string WithDefaultExtension(std::string_view archive_name);

}  // namespace dkl::tools
