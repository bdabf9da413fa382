// Small archives built byte by byte (stored members, so the bytes are exactly what a test says),
// temporary folders, and an independent reading of an archive through libzip.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace dkl::tools::test {

inline uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void Put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

inline void Put32(std::string& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<uint16_t>(value >> 16));
}

inline void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value & 0xFFFFFFFF));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

inline std::string ExtraField(uint16_t id, std::string_view data) {
  std::string field;
  Put16(field, id);
  Put16(field, static_cast<uint16_t>(data.size()));
  field += data;
  return field;
}

struct TestMember {
  std::string name{};
  std::string data{};
  std::string extra{};        // central directory
  std::string local_extra{};  // local header
  std::string comment{};
  uint16_t flags = 0;
  bool descriptor = false;  // sizes and CRC after the data, signed descriptor
  // Only the local header announces the descriptor; the central one holds the sizes.
  bool descriptor_local_only = false;
  bool unsigned_descriptor = false;  // the descriptor without its signature
  bool wide_descriptor = false;      // 8-byte sizes in the descriptor of a plain archive
  // The central header's compressed size is this much short of the data (the local one is right).
  uint32_t central_size_short = 0;
  std::string gap_after{};  // bytes of no record after the member's own bytes
};

struct TestArchive {
  std::vector<TestMember> members{};
  std::string comment{};
  std::string prefix{};                        // bytes before the first member
  std::vector<std::size_t> directory_order{};  // member indices; empty for file order
  // Every size and offset in ZIP64 fields (local and central), ZIP64 descriptors, and the
  // ZIP64 end record and locator before an end record of markers.
  bool zip64 = false;
  // With zip64: the end record's directory size and offset hold values of their own, neither
  // markers nor the ZIP64 record's.
  bool odd_end_record = false;
};

// The ZIP64 field of the headers: the uncompressed and compressed sizes, then the offset.
inline std::string Zip64Field(uint64_t size, std::optional<uint64_t> offset) {
  std::string data;
  Put64(data, size);
  Put64(data, size);
  if (offset) Put64(data, *offset);
  return ExtraField(0x0001, data);
}

inline std::string BuildZip(const TestArchive& archive) {
  const bool wide = archive.zip64;
  const uint32_t marker = 0xFFFFFFFF;
  std::string out = archive.prefix;
  std::vector<uint32_t> offsets;
  for (const TestMember& member : archive.members) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    const uint32_t crc = Crc32(member.data);
    const auto size = static_cast<uint32_t>(member.data.size());
    const bool descriptor = member.descriptor || member.descriptor_local_only;
    const std::string local_extra =
        (wide ? Zip64Field(descriptor ? 0 : size, std::nullopt) : "") + member.local_extra;
    Put32(out, 0x04034b50);
    Put16(out, wide ? 45 : 10);
    Put16(out, static_cast<uint16_t>(member.flags | (descriptor ? 0x0008 : 0)));
    Put16(out, 0);  // stored
    Put16(out, 0x6000);
    Put16(out, 0x2A21);
    Put32(out, descriptor ? 0 : crc);
    Put32(out, wide ? marker : descriptor ? 0 : size);
    Put32(out, wide ? marker : descriptor ? 0 : size);
    Put16(out, static_cast<uint16_t>(member.name.size()));
    Put16(out, static_cast<uint16_t>(local_extra.size()));
    out += member.name;
    out += local_extra;
    out += member.data;
    if (descriptor) {
      if (!member.unsigned_descriptor) Put32(out, 0x08074b50);
      Put32(out, crc);
      if (wide || member.wide_descriptor) {
        Put64(out, size);
        Put64(out, size);
      } else {
        Put32(out, size);
        Put32(out, size);
      }
    }
    out += member.gap_after;
  }
  std::vector<std::size_t> order = archive.directory_order;
  if (order.empty()) {
    for (std::size_t i = 0; i < archive.members.size(); ++i) order.push_back(i);
  }
  const auto directory_offset = static_cast<uint32_t>(out.size());
  for (const std::size_t i : order) {
    const TestMember& member = archive.members[i];
    const auto size = static_cast<uint32_t>(member.data.size());
    const uint32_t stored_size = size - member.central_size_short;
    const std::string extra = (wide ? Zip64Field(size, offsets[i]) : "") + member.extra;
    Put32(out, 0x02014b50);
    Put16(out, 0x031E);
    Put16(out, wide ? 45 : 10);
    Put16(out, static_cast<uint16_t>(member.flags | (member.descriptor ? 0x0008 : 0)));
    Put16(out, 0);
    Put16(out, 0x6000);
    Put16(out, 0x2A21);
    Put32(out, Crc32(member.data));
    Put32(out, wide ? marker : stored_size);
    Put32(out, wide ? marker : size);
    Put16(out, static_cast<uint16_t>(member.name.size()));
    Put16(out, static_cast<uint16_t>(extra.size()));
    Put16(out, static_cast<uint16_t>(member.comment.size()));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0x81A40000);
    Put32(out, wide ? marker : offsets[i]);
    out += member.name;
    out += extra;
    out += member.comment;
  }
  const auto directory_size = static_cast<uint32_t>(out.size() - directory_offset);
  if (wide) {
    const auto record_offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x06064b50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, order.size());
    Put64(out, order.size());
    Put64(out, directory_size);
    Put64(out, directory_offset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, record_offset);
    Put32(out, 1);
  }
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, wide ? 0xFFFF : static_cast<uint16_t>(order.size()));
  Put16(out, wide ? 0xFFFF : static_cast<uint16_t>(order.size()));
  const bool odd = wide && archive.odd_end_record;
  Put32(out, odd ? directory_size + 7 : wide ? marker : directory_size);
  Put32(out, odd ? directory_offset + 3 : wide ? marker : directory_offset);
  Put16(out, static_cast<uint16_t>(archive.comment.size()));
  out += archive.comment;
  return out;
}

// A folder that is removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dkl-tools-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that do not compress, so sizes in tests mean what they say.
inline std::string NoiseBytes(std::size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// An archive as libzip reads it, with its consistency checks between local and central headers.
struct LibzipMember {
  std::string raw_name;
  uint32_t crc = 0;
  std::string data;
  std::string comment;
  int central_stamps = 0;
  int local_stamps = 0;
  int central_fields = 0;
  int local_fields = 0;
};

struct LibzipView {
  std::vector<LibzipMember> members;
  std::string comment;
};

inline std::optional<LibzipView> ReadWithLibzip(const std::filesystem::path& path,
                                                std::string* error_text = nullptr) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    if (error_text != nullptr) {
      zip_error_t reason;
      zip_error_init_with_code(&reason, error);
      *error_text = zip_error_strerror(&reason);
      zip_error_fini(&reason);
    }
    return std::nullopt;
  }
  LibzipView view;
  int comment_bytes = 0;
  if (const char* comment = zip_get_archive_comment(archive, &comment_bytes, ZIP_FL_ENC_RAW)) {
    view.comment.assign(comment, static_cast<std::size_t>(comment_bytes));
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    LibzipMember member;
    member.raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    member.crc = stat.crc;
    zip_uint32_t member_comment_bytes = 0;
    if (const char* comment =
            zip_file_get_comment(archive, index, &member_comment_bytes, ZIP_FL_ENC_RAW)) {
      member.comment.assign(comment, member_comment_bytes);
    }
    member.central_stamps =
        zip_file_extra_fields_count_by_id(archive, index, 0x0007, ZIP_FL_CENTRAL);
    member.local_stamps = zip_file_extra_fields_count_by_id(archive, index, 0x0007, ZIP_FL_LOCAL);
    member.central_fields = zip_file_extra_fields_count(archive, index, ZIP_FL_CENTRAL);
    member.local_fields = zip_file_extra_fields_count(archive, index, ZIP_FL_LOCAL);
    if (zip_file_t* file = zip_fopen_index(archive, index, 0)) {
      member.data.resize(stat.size);
      const zip_int64_t got = zip_fread(file, member.data.data(), stat.size);
      zip_fclose(file);
      if (got != static_cast<zip_int64_t>(stat.size)) member.data = "<read failed>";
    } else {
      member.data = "<open failed>";
    }
    view.members.push_back(std::move(member));
  }
  zip_discard(archive);
  return view;
}

}  // namespace dkl::tools::test
