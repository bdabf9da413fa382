// The parts of a ZIP archive the tools edit, read straight from the file: the central directory
// as stored, each member's local header, and the end record with the archive comment. Every
// byte not named here (member data, descriptors, the fixed header fields) is copied unchanged
// when the archive is written again, so a rewrite alters only what an edit asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/result.h"
#include "zip_format.h"

namespace dkl::tools {

struct Entry {
  // From the central directory, raw.
  std::string central_header;  // the fixed part, as stored
  std::string name;
  std::string extra;
  std::string comment;
  uint16_t flags = 0;
  uint64_t compressed_size = 0;    // from the ZIP64 field where the header holds its marker
  uint64_t uncompressed_size = 0;  // likewise
  uint64_t local_offset = 0;       // likewise

  // From the local header (ReadLocalHeaders).
  std::string local_header;  // the fixed part, as stored
  std::string local_extra;
  uint64_t data_offset = 0;  // first byte after the local header
  uint64_t extent_end = 0;   // the next member's header or the directory
  // The end of the member's own bytes (member_bytes.h); what lies from there to extent_end
  // belongs to no record. Nothing where that end cannot be told.
  std::optional<uint64_t> own_end;

  bool names_utf8() const { return (flags & kUtf8NamesFlag) != 0; }
};

struct Archive {
  uint64_t file_size = 0;
  std::vector<Entry> entries;  // in central directory order
  uint64_t data_start = 0;     // first local header; bytes before it are kept as they are
  uint64_t central_offset = 0;
  uint64_t central_size = 0;
  uint64_t end_offset = 0;
  std::string end_record;  // the fixed part, as stored
  std::string comment;
  std::string trailer;  // bytes after the comment (transfer padding, download junk), as stored
  bool locals_read = false;
  // The end record names a disk other than the first, though the whole directory is in this
  // file: an edit needs every member found here first.
  bool disk_numbered = false;

  // A ZIP64 archive: its end record (from its offset up to the locator, extensible data and
  // all) and its locator, as stored. Empty for a plain archive.
  std::string zip64_end_record;
  std::string zip64_locator;
  bool zip64() const { return !zip64_end_record.empty(); }
};

// The end record and the central directory; checks that the directory is whole and on one disk.
// A ZIP64 end record is used when the locator before the end record leads to one; a locator
// that leads nowhere is only bytes of the directory (a member name may hold its signature).
// The archive's bytes are read with pread, so the file offset is unused.
Result<Archive> ReadCentralDirectory(int fd);

// Every member's local header, and where each member's bytes end. Needed before a rewrite: it
// checks that every member is where the directory says.
Status ReadLocalHeaders(int fd, Archive& archive);

// One member's local header, for an entry whose next header (or directory) is at `next`.
Status ReadLocalHeader(int fd, Entry& entry, uint64_t next);

// One central directory entry at `at` of `directory`, its 64-bit values from its ZIP64 field;
// `whole` is set to the entry's length.
Result<Entry> ReadCentralEntry(std::string_view directory, std::size_t at, std::size_t& whole);

// Extra fields are (id, size, data) records. A block that stops parsing part way (a size that
// runs past its end, padding) keeps its unparsed tail as it is.
std::size_t CountExtraFields(std::string_view extra, uint16_t id);
std::string RemoveExtraFields(std::string_view extra, uint16_t id);

}  // namespace dkl::tools
