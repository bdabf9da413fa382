// The ZIP reader, every edit the tools plan and the writer, on an archive in memory. A result
// must read back; kept members keep their names, headers and bytes; what was set is there; and
// a second run of the same edit on the result finds nothing to do.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive_edit.h"
#include "file_writer.h"
#include "fuzz_check.h"
#include "member_match.h"
#include "zip64_field.h"
#include "zip_archive.h"
#include "zip_writer.h"

namespace dkl::fuzz {
namespace {

using tools::Archive;
using tools::ArchiveEdit;
using tools::Entry;

class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes = {}) : fd_(memfd_create("archive", MFD_CLOEXEC)) {
    FUZZ_CHECK(fd_ >= 0);
    FUZZ_CHECK(bytes.empty() ||
               pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }

  std::string Bytes() const {
    std::string bytes(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    FUZZ_CHECK(pread(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    return bytes;
  }

 private:
  int fd_;
};

std::string_view Slice(const std::string& file, uint64_t from, uint64_t to) {
  return std::string_view(file).substr(from, to - from);
}

template <typename T>
const T& Chosen(const std::optional<T>& replacement, const T& original) {
  return replacement ? *replacement : original;
}

// The central header with the fields an edit may change (extra and comment lengths, offset)
// blanked.
std::string FixedCentralFields(std::string header) {
  tools::PutU16(header, 30, 0);
  tools::PutU16(header, 32, 0);
  tools::PutU32(header, 42, 0);
  return header;
}

void CheckRewrite(int source_fd, const std::string& source, const Archive& archive,
                  const ArchiveEdit& edit, bool kernel_copy,
                  const std::function<ArchiveEdit(const Archive&)>& plan) {
  MemoryFile out;
  tools::FileWriter writer(out.fd(), kernel_copy);
  const Status written = WriteArchive(source_fd, archive, edit, writer);
  if (!written.ok()) {
    // Only a header that cannot hold what the edit gives it may stop a rewrite.
    FUZZ_CHECK(written.failure().kind == FailureKind::kUnsupported ||
               written.failure().kind == FailureKind::kBadInput);
    return;
  }
  const std::string result = out.Bytes();
  Result<Archive> reread = tools::ReadCentralDirectory(out.fd());
  FUZZ_CHECK(reread.ok());
  Archive& after = reread.value();
  FUZZ_CHECK(tools::ReadLocalHeaders(out.fd(), after).ok());
  FUZZ_CHECK(after.comment == Chosen(edit.comment, archive.comment));
  FUZZ_CHECK(after.zip64() || !archive.zip64());
  FUZZ_CHECK(after.trailer == (tools::KeepsTrailer(archive, edit) ? archive.trailer : ""));

  std::size_t next = 0;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const tools::MemberEdit& member = edit.members[i];
    if (!member.keep) continue;
    FUZZ_CHECK(next < after.entries.size());
    const Entry& old_entry = archive.entries[i];
    const Entry& new_entry = after.entries[next++];
    FUZZ_CHECK(new_entry.name == old_entry.name);
    FUZZ_CHECK(new_entry.comment == Chosen(member.comment, old_entry.comment));
    FUZZ_CHECK(new_entry.local_extra == Chosen(member.local_extra, old_entry.local_extra));
    FUZZ_CHECK(new_entry.local_header.substr(0, 28) == old_entry.local_header.substr(0, 28));
    FUZZ_CHECK(FixedCentralFields(new_entry.central_header) ==
                   FixedCentralFields(old_entry.central_header) ||
               tools::GetU32(new_entry.central_header, 42) == tools::kMarker32);
    if (tools::GetU32(old_entry.central_header, 42) != tools::kMarker32) {
      FUZZ_CHECK(new_entry.extra == Chosen(member.extra, old_entry.extra) ||
                 tools::GetU32(new_entry.central_header, 42) == tools::kMarker32);
    }
    FUZZ_CHECK(new_entry.compressed_size == old_entry.compressed_size);
    // The member's data and whatever followed it up to the next header come along; bytes of no
    // record after a deleted member that followed it may come after them.
    FUZZ_CHECK(Slice(result, new_entry.data_offset, new_entry.extent_end)
                   .starts_with(Slice(source, old_entry.data_offset, old_entry.extent_end)));
  }
  FUZZ_CHECK(next == after.entries.size());

  // The edit is done: asked again, it changes nothing.
  FUZZ_CHECK(!tools::ChangesArchive(after, plan(after)));
}

}  // namespace
}  // namespace dkl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dkl;
  if (size > (1u << 20)) return 0;
  const std::string source(fuzz::AsText(data, size));
  fuzz::MemoryFile in(source);
  Result<tools::Archive> read = tools::ReadCentralDirectory(in.fd());
  if (!read.ok()) return 0;
  tools::Archive& archive = read.value();
  if (!tools::ReadLocalHeaders(in.fd(), archive).ok()) return 0;

  std::vector<std::string> patterns = {"*.TXT", "README.*"};
  if (!archive.entries.empty()) {
    const tools::Entry& first = archive.entries.front();
    patterns.push_back(tools::MemberNameCp437(first.name, first.names_utf8()));
  }
  const std::string comment = "\x1B[1;33mnew \xB0 comment\r\n";
  const std::function<tools::ArchiveEdit(const tools::Archive&)> plans[] = {
      [&](const tools::Archive& a) { return tools::PlanDeletion(a, patterns); },
      [&](const tools::Archive& a) { return tools::PlanComment(a, comment); },
      [](const tools::Archive& a) { return tools::PlanBadgeRemoval(a); },
      [](const tools::Archive& a) {
        return tools::PlanDeletion(a, {"*.*", "*"});
      },
  };
  const bool kernel_copy = (size & 1) != 0;
  for (const auto& plan : plans) {
    fuzz::CheckRewrite(in.fd(), source, archive, plan(archive), kernel_copy, plan);
  }
  return 0;
}
