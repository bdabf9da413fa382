// The DOS names a program was given for host entries (by a search, as its current directory, by
// TrueName), kept so that each keeps naming its entry while it exists, whatever is added to its
// folder meanwhile, and found without reading the folder again. The most recent ones are handed
// to the programs it runs (kGivenNamesVariable), so they name the same entries.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"

namespace dkl {

// The environment variable through which the program hands the DOS names it last resolved to
// the programs it runs, so that they name the same host entries as it did, without reading the
// directory again.
inline constexpr std::string_view kGivenNamesVariable = "DEKLUTR_GIVEN_NAMES";

class GivenNames {
 public:
  // A name found by its host name at once needs no remembering.
  void Remember(const std::filesystem::path& directory, const Bytes& dos_name,
                const std::string& host_name);
  // The host name a part names in the directory: its exact host name when that is there, else
  // the remembered entry's while it is there.
  std::optional<std::string> Remembered(const std::filesystem::path& directory,
                                        const Bytes& part) const;
  // A part that named an entry of another host name, for the children; the last few are kept.
  void NoteRecent(const std::filesystem::path& directory, const Bytes& part,
                  const std::string& host_name);

  // The recent names as a value of kGivenNamesVariable; empty when there are none.
  std::string Text() const;
  // Takes the names a parent handed down; text in another form is ignored.
  void Take(std::string_view text);

 private:
  struct GivenName {
    std::string directory;
    Bytes dos_name;
    std::string host_name;
  };
  std::map<std::string, std::map<Bytes, std::string>> remembered_;  // by host directory
  std::vector<GivenName> recent_names_;                             // newest last
};

}  // namespace dkl
