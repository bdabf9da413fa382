/*
 * Compares a name's last four characters with ".zip"; shorter names fail first, before the
 * subtraction could wrap.
 */
#include "platform/archive_names.h"

#include "platform/dos_names.h"

namespace dkl {

bool IsZipHostName(std::string_view host_name) {
  constexpr std::string_view kZip = ".zip";
  return host_name.size() >= kZip.size() &&
         DosNamesEqual(host_name.substr(host_name.size() - kZip.size()), kZip);
}

}  // namespace dkl
