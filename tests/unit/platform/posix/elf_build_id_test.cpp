#include "platform/posix/elf_build_id.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::TempTree;

struct Note {
  std::string name;  // with its NUL
  uint32_t type = 0;
  std::vector<uint8_t> description;
};

// Appends the bytes, then zeros up to a multiple of `alignment`.
void Append(std::vector<uint8_t>& bytes, const void* data, std::size_t size,
            std::size_t alignment = 4) {
  const auto* begin = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), begin, begin + size);
  bytes.resize((bytes.size() + alignment - 1) & ~(alignment - 1));
}

// A 64-bit ELF file of one note segment holding `notes`, padded to the segment's `alignment`;
// `segment_extra` makes the segment claim bytes past the last note (negative: fewer than the
// notes take).
std::vector<uint8_t> ElfWithNotes(const std::vector<Note>& notes, int segment_extra = 0,
                                  uint8_t elf_class = ELFCLASS64, std::size_t alignment = 4) {
  std::vector<uint8_t> body;
  for (const Note& note : notes) {
    const Elf64_Nhdr header{static_cast<Elf64_Word>(note.name.size()),
                            static_cast<Elf64_Word>(note.description.size()), note.type};
    // The name follows the header unpadded; the padding comes after the name.
    Append(body, &header, sizeof(header), 1);
    Append(body, note.name.data(), note.name.size(), alignment);
    Append(body, note.description.data(), note.description.size(), alignment);
  }
  Elf64_Ehdr file{};
  std::memcpy(file.e_ident, ELFMAG, SELFMAG);
  file.e_ident[EI_CLASS] = elf_class;
  file.e_ident[EI_DATA] = ELFDATA2LSB;
  file.e_phoff = sizeof(Elf64_Ehdr);
  file.e_phentsize = sizeof(Elf64_Phdr);
  file.e_phnum = 2;
  Elf64_Phdr load{};
  load.p_type = PT_LOAD;
  Elf64_Phdr note_segment{};
  note_segment.p_type = PT_NOTE;
  note_segment.p_offset = sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr);
  note_segment.p_align = alignment;
  note_segment.p_filesz = static_cast<uint64_t>(static_cast<int64_t>(body.size()) + segment_extra);
  std::vector<uint8_t> bytes;
  Append(bytes, &file, sizeof(file));
  Append(bytes, &load, sizeof(load));
  Append(bytes, &note_segment, sizeof(note_segment));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// The same file with the first note's name claiming `size` bytes.
std::vector<uint8_t> WithFirstNameSize(std::vector<uint8_t> bytes, uint32_t size) {
  std::memcpy(bytes.data() + sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr), &size, sizeof(size));
  return bytes;
}

const Note kBuildId{std::string("GNU", 4), NT_GNU_BUILD_ID, {0x5b, 0x4f, 0x0d, 0xe7, 0xff}};
const Note kAbiTag{std::string("GNU", 4), NT_GNU_ABI_TAG, {0, 0, 0, 0, 3, 0, 0, 0}};
// A description of 12 bytes: padded to 16 in an 8-aligned segment, to 12 in a 4-aligned one.
const Note kProperty{
    std::string("GNU", 4), NT_GNU_PROPERTY_TYPE_0, {2, 0, 0, 0xc0, 4, 0, 0, 0, 3, 0, 0, 0}};

TEST(ElfBuildId, IsTheGnuBuildIdNoteInHexadecimal) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"the only note", ElfWithNotes({kBuildId}), "5b4f0de7ff"},
      {"after another note", ElfWithNotes({kAbiTag, kBuildId}), "5b4f0de7ff"},
      {"after a note of an 8-aligned segment",
       ElfWithNotes({kProperty, kBuildId}, 0, ELFCLASS64, 8), "5b4f0de7ff"},
      {"after a note of a 4-aligned segment", ElfWithNotes({kProperty, kBuildId}), "5b4f0de7ff"},
      {"no build ID", ElfWithNotes({kAbiTag}), std::nullopt},
      {"a build ID of another owner",
       ElfWithNotes({{std::string("XYZ", 4), NT_GNU_BUILD_ID, {1, 2}}}), std::nullopt},
      {"a note cut short by its segment", ElfWithNotes({kBuildId}, -4), std::nullopt},
      // Read unchecked, this runs past the segment: the sanitizer build reports it.
      {"a name running past its segment", WithFirstNameSize(ElfWithNotes({kBuildId}), 1000),
       std::nullopt},
      {"a segment past the end of the file", ElfWithNotes({kBuildId}, 64), std::nullopt},
      {"a 32-bit file", ElfWithNotes({kBuildId}, 0, ELFCLASS32), std::nullopt},
      {"a script", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, std::nullopt},
      {"an empty file", {}, std::nullopt},
  };
  ForEachCase(cases, [](const Case& c) {
    const TempTree tree;
    const auto path = tree / "program";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    const UniqueFd fd(::open(path.c_str(), O_RDONLY));
    EXPECT_EQ(ElfBuildId(fd.get()), c.id);
  });
}

TEST(ElfBuildId, OfThisTestProgramAsTheLinkerWroteIt) {
  const UniqueFd fd(::open("/proc/self/exe", O_RDONLY));
  const std::optional<std::string> id = ElfBuildId(fd.get());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 40u);  // the linker's default, a SHA-1
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace dkl
