// Which host names a walk takes for archives: those that end in ".zip", in any case. A DOS
// search matches aliases, and an alias may end in .ZIP only because it cut a longer ending
// ("b.zip~" is B~1.ZIP, "a.zipx" A~1.ZIP): such a file is a user's backup or another format,
// no archive to clean.
#pragma once

#include <string_view>

namespace dkl {

bool IsZipHostName(std::string_view host_name);

}  // namespace dkl
