// The build ID reader on any bytes, as the file a COMSPEC names: it never reads outside the
// file or its note segments, and what it finds is lower-case hexadecimal of whole bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "platform/posix/elf_build_id.h"
#include "platform/posix/full_io.h"
#include "platform/posix/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dkl;
  // A file in memory: the reader takes a descriptor and reads it by position.
  const UniqueFd file(::memfd_create("elf", MFD_CLOEXEC));
  FUZZ_CHECK(file.get() >= 0);
  FUZZ_CHECK(WriteFull(file.get(), std::span(data, size)).done == size);
  const std::optional<std::string> id = ElfBuildId(file.get());
  if (id) {
    FUZZ_CHECK(!id->empty() && id->size() % 2 == 0 && id->size() <= 2 * size);
    FUZZ_CHECK(id->find_first_not_of("0123456789abcdef") == std::string::npos);
  }
  return 0;
}
