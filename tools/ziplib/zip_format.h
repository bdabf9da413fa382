// The ZIP records the tools read and write, field by field: signatures, the fixed sizes of the
// records and where each field stands in them, the flags and extra field IDs the tools act on,
// and the little-endian reads and writes of those fields. Every offset into a record is named
// here, so `GetU32(header, kCentralLocalOffset)` says which field it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dkl::tools {

// Signatures: "PK" and two bytes naming the record.
inline constexpr uint32_t kLocalSignature = 0x04034b50;
inline constexpr uint32_t kCentralSignature = 0x02014b50;
inline constexpr uint32_t kEndSignature = 0x06054b50;
inline constexpr uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr uint32_t kDescriptorSignature = 0x08074b50;
// The same, as the bytes a search of the file looks for.
inline constexpr std::string_view kCentralSignatureBytes("PK\x01\x02", 4);
inline constexpr std::string_view kEndSignatureBytes("PK\x05\x06", 4);

// A local header: the fixed part, then the name and the extra block.
inline constexpr std::size_t kLocalHeaderBytes = 30;
inline constexpr std::size_t kLocalFlags = 6;
inline constexpr std::size_t kLocalCompressedSize = 18;
inline constexpr std::size_t kLocalUncompressedSize = 22;
inline constexpr std::size_t kLocalNameLength = 26;
inline constexpr std::size_t kLocalExtraLength = 28;

// A central directory entry: the fixed part, then the name, the extra block and the comment.
inline constexpr std::size_t kCentralHeaderBytes = 46;
inline constexpr std::size_t kCentralMadeBy = 4;
inline constexpr std::size_t kCentralFlags = 8;
inline constexpr std::size_t kCentralCrc = 16;
inline constexpr std::size_t kCentralCompressedSize = 20;
inline constexpr std::size_t kCentralUncompressedSize = 24;
inline constexpr std::size_t kCentralNameLength = 28;
inline constexpr std::size_t kCentralExtraLength = 30;
inline constexpr std::size_t kCentralCommentLength = 32;
inline constexpr std::size_t kCentralStartDisk = 34;
inline constexpr std::size_t kCentralLocalOffset = 42;

// The end record, then the archive comment.
inline constexpr std::size_t kEndRecordBytes = 22;
inline constexpr std::size_t kEndDisk = 4;
inline constexpr std::size_t kEndDirectoryDisk = 6;
inline constexpr std::size_t kEndEntriesOnDisk = 8;
inline constexpr std::size_t kEndEntries = 10;
inline constexpr std::size_t kEndDirectorySize = 12;
inline constexpr std::size_t kEndDirectoryOffset = 16;
inline constexpr std::size_t kEndCommentLength = 20;

// The ZIP64 end record (its fixed part; extensible data may follow) and its locator, which
// stands right before the end record.
inline constexpr std::size_t kZip64EndRecordBytes = 56;
inline constexpr std::size_t kZip64EndRecordSize = 4;   // of the record after this field
inline constexpr std::size_t kZip64EndRecordLead = 12;  // the signature and that size
inline constexpr std::size_t kZip64EndMadeBy = 12;
inline constexpr std::size_t kZip64EndNeeded = 14;
inline constexpr std::size_t kZip64EndDisk = 16;
inline constexpr std::size_t kZip64EndDirectoryDisk = 20;
inline constexpr std::size_t kZip64EndEntriesOnDisk = 24;
inline constexpr std::size_t kZip64EndEntries = 32;
inline constexpr std::size_t kZip64EndDirectorySize = 40;
inline constexpr std::size_t kZip64EndDirectoryOffset = 48;
inline constexpr std::size_t kZip64LocatorBytes = 20;
inline constexpr std::size_t kLocatorRecordDisk = 4;
inline constexpr std::size_t kLocatorRecordOffset = 8;
inline constexpr std::size_t kLocatorTotalDisks = 16;
inline constexpr uint16_t kZip64Version = 45;  // 4.5, the first with ZIP64

// A data descriptor: an optional signature, then the CRC, the compressed and the uncompressed
// size (4 bytes each, or 8 after ZIP64 sizes).
inline constexpr std::size_t kDescriptorSignatureBytes = 4;
inline constexpr std::size_t kDescriptorCrc = 0;  // after the signature, where there is one
inline constexpr std::size_t kDescriptorCompressedSize = 4;
inline constexpr std::size_t kLongestDescriptorBytes = 24;

// An extra field: ID, size of its data, its data.
inline constexpr std::size_t kExtraFieldHeaderBytes = 4;
inline constexpr std::size_t kExtraFieldSize = 2;

inline constexpr uint16_t kDescriptorFlag = 0x0008;
inline constexpr uint16_t kUtf8NamesFlag = 0x0800;
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kAuthenticityStampId = 0x0007;

// What a field holds when its value is in the ZIP64 records instead.
inline constexpr uint32_t kMarker32 = 0xFFFFFFFF;
inline constexpr uint16_t kMarker16 = 0xFFFF;

inline constexpr std::size_t kMaxCommentBytes = 65535;

// One field of an extra block: its ID, where it starts in the block and the size of its data.
struct ExtraFieldPlace {
  uint16_t id = 0;
  std::size_t at = 0;
  std::size_t size = 0;
  std::size_t data() const { return at + kExtraFieldHeaderBytes; }
  std::size_t end() const { return data() + size; }
};

// The fields of an extra block in order. A field whose size runs past the block ends the
// parsing; `parsed` (where given) is set to where it stopped, the rest being kept as it is.
std::vector<ExtraFieldPlace> ExtraFieldsOf(std::string_view extra, std::size_t* parsed = nullptr);

// Little-endian fields.
uint16_t GetU16(std::string_view bytes, std::size_t at);
uint32_t GetU32(std::string_view bytes, std::size_t at);
uint64_t GetU64(std::string_view bytes, std::size_t at);
void PutU16(std::string& bytes, std::size_t at, uint16_t value);
void PutU32(std::string& bytes, std::size_t at, uint32_t value);
void PutU64(std::string& bytes, std::size_t at, uint64_t value);

}  // namespace dkl::tools
