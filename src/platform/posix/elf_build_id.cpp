#include "platform/posix/elf_build_id.h"

#include <elf.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/posix/full_io.h"

namespace dkl {

namespace {

// Notes larger than this are not build IDs; a note segment is read whole only up to it.
constexpr std::size_t kNoteSegmentMax = 64 * 1024;
constexpr char kGnuName[] = "GNU";

// The file's first block, read once: the headers and the notes of an executable lie in it, and
// each would otherwise be a read of its own (a dozen for every program checked).
class FileStart {
 public:
  explicit FileStart(int fd) : fd_(fd) { size_ = PreadFull(fd, bytes_, 0).done; }

  // Exactly `into.size()` bytes at `offset`, from the first block where it holds them.
  bool Read(uint64_t offset, std::span<uint8_t> into) const {
    if (into.empty()) return true;  // a segment of no bytes has no buffer to copy into
    if (offset <= size_ && into.size() <= size_ - offset) {
      std::memcpy(into.data(), bytes_.data() + offset, into.size());
      return true;
    }
    return PreadFull(fd_, into, static_cast<off_t>(offset)).done == into.size();
  }

 private:
  int fd_;
  std::array<uint8_t, 4096> bytes_{};
  std::size_t size_ = 0;
};

template <typename Record>
bool ReadRecord(const FileStart& start, uint64_t offset, Record& record) {
  std::array<uint8_t, sizeof(Record)> bytes{};
  if (!start.Read(offset, bytes)) return false;
  std::memcpy(&record, bytes.data(), bytes.size());
  return true;
}

// A note's name and description are each padded to the alignment of its segment: 8 where the
// segment says 8 (as property notes are), 4 for any other value, as readers of notes take it.
std::size_t NoteAlignment(uint64_t segment_alignment) {
  return segment_alignment == 8 ? 8 : 4;
}

std::size_t AlignedUp(std::size_t size, std::size_t alignment) {
  return (size + alignment - 1) & ~(alignment - 1);
}

std::optional<std::string> BuildIdIn(std::span<const uint8_t> notes, std::size_t alignment) {
  std::size_t at = 0;
  while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr header{};
    std::memcpy(&header, notes.data() + at, sizeof(header));
    // Both offsets from the note's start, its header included: the sizes are 32-bit, so they
    // cannot overflow here.
    const std::size_t description_at = AlignedUp(sizeof(header) + header.n_namesz, alignment);
    const std::size_t next_at = AlignedUp(description_at + header.n_descsz, alignment);
    if (next_at > notes.size() - at) break;
    const bool gnu =
        header.n_namesz == sizeof(kGnuName) &&
        std::memcmp(notes.data() + at + sizeof(header), kGnuName, sizeof(kGnuName)) == 0;
    if (gnu && header.n_type == NT_GNU_BUILD_ID && header.n_descsz > 0) {
      static constexpr char kDigits[] = "0123456789abcdef";
      std::string text;
      for (const uint8_t byte : notes.subspan(at + description_at, header.n_descsz)) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
      }
      return text;
    }
    at += next_at;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ElfBuildId(int fd) {
  const FileStart start(fd);
  Elf64_Ehdr file{};
  if (!ReadRecord(start, 0, file) || std::memcmp(file.e_ident, ELFMAG, SELFMAG) != 0 ||
      file.e_ident[EI_CLASS] != ELFCLASS64 || file.e_ident[EI_DATA] != ELFDATA2LSB ||
      file.e_phentsize != sizeof(Elf64_Phdr)) {
    return std::nullopt;
  }
  for (uint16_t i = 0; i < file.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!ReadRecord(start, file.e_phoff + uint64_t{i} * sizeof(Elf64_Phdr), segment)) break;
    if (segment.p_type != PT_NOTE || segment.p_filesz > kNoteSegmentMax) continue;
    std::vector<uint8_t> notes(segment.p_filesz);
    if (!start.Read(segment.p_offset, notes)) continue;
    if (auto id = BuildIdIn(notes, NoteAlignment(segment.p_align))) return id;
  }
  return std::nullopt;
}

}  // namespace dkl
