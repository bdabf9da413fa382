/*
 * Holds DOS-to-host names in two stores: a map by folder that look-ups read, and a short recent
 * list that is written out for child programs. Take fills only the map, so a name from a parent is
 * passed on again only once NoteRecent has recorded it.
 */
#include "platform/hostfs/given_names.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace dkl {

namespace fs = std::filesystem;

void GivenNames::Remember(const fs::path& directory, const Bytes& dos_name,
                          const std::string& host_name) {
  if (dos_name == host_name) return;  // found by its host name at once
  // The key is stored as passed but looked up through DosUpper, so dos_name must already be in
  // upper case to be found.
  remembered_[directory.native()][dos_name] = host_name;
}

std::optional<std::string> GivenNames::Remembered(const fs::path& directory,
                                                  const Bytes& part) const {
  const auto in_directory = remembered_.find(directory.native());
  // Nothing remembered means no answer, even when the part is an exact host name; the caller has
  // to look for that itself.
  if (in_directory == remembered_.end()) return std::nullopt;
  const auto found = in_directory->second.find(DosUpper(part));
  if (found == in_directory->second.end()) return std::nullopt;
  // An exact host name comes first; and a remembered entry that is gone names nothing.
  struct stat info {};
  // lstat does not follow links, so a link whose target is gone still counts as present.
  if (::lstat((directory / Cp437ToUtf8(part)).c_str(), &info) == 0) return Cp437ToUtf8(part);
  if (::lstat((directory / found->second).c_str(), &info) != 0) return std::nullopt;
  return found->second;
}

void GivenNames::NoteRecent(const fs::path& directory, const Bytes& part,
                            const std::string& host_name) {
  constexpr std::size_t kRecentNames = 8;  // what one command can name, and some
  GivenName given{directory.native(), DosUpper(part), host_name};
  // Dropping the older record first lets a repeated name move to the end without pushing out
  // another when the list is full.
  std::erase_if(recent_names_, [&](const GivenName& old) {
    return old.directory == given.directory && old.dos_name == given.dos_name;
  });
  if (recent_names_.size() == kRecentNames) recent_names_.erase(recent_names_.begin());
  recent_names_.push_back(std::move(given));
}

namespace {

// Host names may hold any byte but NUL and '/': hexadecimal keeps them whole in one variable.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // The cast matters where char is signed: byte 0xE9 would be negative and index outside
    // kDigits. As unsigned it gives 'e', then '9'.
    text += kDigits[static_cast<uint8_t>(c) >> 4];
    text += kDigits[static_cast<uint8_t>(c) & 0xF];
  }
  return text;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  // Only the lower-case digits Hex writes are accepted; "e9" gives 14 * 16 + 9 = 233. Empty text
  // decodes to an empty string, not to a failure.
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace

std::string GivenNames::Text() const {
  std::string text;
  for (const GivenName& given : recent_names_) {
    if (!text.empty()) text += ';';
    // Folder "/a", name "B" and host name "b" give "2f61:42:62". Hex digits never include ':' or
    // ';', so the separators need no escaping.
    text += Hex(given.directory) + ':' + Hex(given.dos_name) + ':' + Hex(given.host_name);
  }
  return text;
}

void GivenNames::Take(std::string_view text) {
  while (!text.empty()) {
    const std::string_view entry = text.substr(0, text.find(';'));
    // The last entry has no ';' after it, so size + 1 would run past the end; min stops at what is
    // left.
    text.remove_prefix(std::min(text.size(), entry.size() + 1));
    const auto first = entry.find(':');
    // Without a first ':' the search starts at npos and finds nothing, so the one check below
    // covers both; npos + 1 would wrap to 0.
    const auto second = entry.find(':', first == std::string_view::npos ? first : first + 1);
    if (second == std::string_view::npos) continue;
    const auto directory = FromHex(entry.substr(0, first));
    const auto dos_name = FromHex(entry.substr(first + 1, second - first - 1));
    const auto host_name = FromHex(entry.substr(second + 1));
    // The host name must be a single entry of its folder, since Remembered appends it to the
    // directory. A malformed entry is skipped and the rest are still read.
    if (!directory || !dos_name || !host_name || host_name->empty() ||
        host_name->find('/') != std::string::npos || *host_name == "." || *host_name == "..") {
      continue;
    }
    // For a repeated key the later entry wins, which is the newer one in the order Text writes.
    remembered_[*directory][DosUpper(*dos_name)] = *host_name;
  }
}

}  // namespace dkl
