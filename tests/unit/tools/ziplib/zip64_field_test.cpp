/*
 * Checks how 64-bit values are read from a ZIP64 extra field and how a member's offset is put into
 * one. CentralHeader() makes a header in which a marker says that the real value is in the field,
 * and Values() packs the field's data. The field holds only marked values, in a fixed order:
 * uncompressed size, compressed size, offset, disk. The second test reads its result back through
 * the function that the first one checks.
 */
#include "zip64_field.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/table_cases.h"
#include "zip_archive.h"
#include "zip_fixture.h"

namespace dkl::tools {
namespace {

using dkl::testing::ForEachCase;
using test::ExtraField;
using test::Put64;

// A central header whose sizes, offset and disk hold the given values (markers included).
std::string CentralHeader(uint32_t compressed, uint32_t uncompressed, uint32_t offset,
                          uint16_t disk = 0) {
  // Only the four fields that can hold a marker are filled; the rest stays zero, the signature
  // too.
  std::string header(kCentralHeaderBytes, '\0');
  PutU32(header, 20, compressed);
  PutU32(header, 24, uncompressed);
  PutU16(header, 34, disk);
  PutU32(header, 42, offset);
  return header;
}

std::string Values(std::initializer_list<uint64_t> values) {
  std::string data;
  for (const uint64_t value : values) Put64(data, value);
  return data;
}

TEST(Zip64Field, ReadsOnlyTheValuesTheHeaderMarks) {
  const std::string time = ExtraField(0x5455, "12345");
  struct Case {
    std::string name;
    std::string header;
    std::string extra;
    std::optional<uint64_t> compressed;  // nullopt: the field cannot give what is marked
    std::optional<uint64_t> offset;
  };
  // The header decides what a value means. With all three marked, {1, 2, 3} gives compressed size
  // 2 and offset 3, as the 1 is the uncompressed size; with one marked, the first value is already
  // the one wanted.
  const std::vector<Case> cases = {
      {"no markers, no field", CentralHeader(5, 5, 7), "", std::nullopt, std::nullopt},
      {"both sizes and the offset, after another field",
       CentralHeader(kMarker32, kMarker32, kMarker32),
       time + ExtraField(kZip64ExtraId, Values({1, 2, 3})), 2, 3},
      {"the offset alone", CentralHeader(5, 5, kMarker32),
       ExtraField(kZip64ExtraId, Values({1ull << 40})), std::nullopt, 1ull << 40},
      {"the compressed size alone", CentralHeader(kMarker32, 5, 7),
       ExtraField(kZip64ExtraId, Values({9})), 9, std::nullopt},
  };
  ForEachCase(cases, [](const Case& c) {
    const std::optional<Zip64Values> values = ReadZip64Values(c.header, c.extra);
    // A header without markers gives a result with both values empty, not a failure.
    ASSERT_TRUE(values);
    EXPECT_EQ(values->compressed_size, c.compressed);
    EXPECT_EQ(values->local_offset, c.offset);
  });
  const std::string marked_all = CentralHeader(kMarker32, kMarker32, kMarker32, kMarker16);
  // Three ways to lack a marked value: no ZIP64 field at all, three values but no disk number
  // after them, and 4 bytes where the offset needs 8.
  EXPECT_FALSE(ReadZip64Values(marked_all, time));
  EXPECT_FALSE(ReadZip64Values(marked_all, ExtraField(kZip64ExtraId, Values({1, 2, 3}))));
  EXPECT_FALSE(ReadZip64Values(CentralHeader(5, 5, kMarker32), ExtraField(kZip64ExtraId, "1234")));
}

TEST(Zip64Field, SetsTheOffsetWhereItIsOrAddsIt) {
  const std::string time = ExtraField(0x5455, "12345");
  struct Case {
    std::string name;
    std::string header;
    std::string extra;
    std::string expected_extra;
  };
  // Needs 33 bits, so it cannot be stored in the header's own field.
  const uint64_t offset = 0x123456789ull;
  // In the second case the offset was not marked before: the field grows from 12 to 20 bytes, with
  // the offset between the compressed size and the 4 disk bytes. The fields around it must stay as
  // they are.
  const std::vector<Case> cases = {
      {"written over the stored one", CentralHeader(kMarker32, kMarker32, kMarker32),
       time + ExtraField(kZip64ExtraId, Values({1, 2, 3})) + time,
       time + ExtraField(kZip64ExtraId, Values({1, 2, offset})) + time},
      {"added after the sizes, before the disk", CentralHeader(kMarker32, 5, 9, kMarker16),
       ExtraField(kZip64ExtraId, Values({2}) + "DISK") + time,
       ExtraField(kZip64ExtraId, Values({2, offset}) + "DISK") + time},
      {"a new field", CentralHeader(5, 5, 9), time,
       time + ExtraField(kZip64ExtraId, Values({offset}))},
  };
  ForEachCase(cases, [&](const Case& c) {
    std::string header = c.header;
    std::string extra = c.extra;
    ASSERT_TRUE(SetZip64LocalOffset(header, extra, offset));
    EXPECT_EQ(extra, c.expected_extra);
    // Without the marker a reader would take the 32-bit field for the offset and pass over the new
    // value.
    EXPECT_EQ(GetU32(header, 42), kMarker32);
    const std::optional<Zip64Values> values = ReadZip64Values(header, extra);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->local_offset, offset);
  });
  // A marked offset the field does not hold cannot be set.
  std::string header = CentralHeader(5, 5, kMarker32);
  std::string extra = time;
  EXPECT_FALSE(SetZip64LocalOffset(header, extra, offset));
}

}  // namespace
}  // namespace dkl::tools
