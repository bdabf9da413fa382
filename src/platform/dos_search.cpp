#include "platform/dos_search.h"

#include <algorithm>
#include <utility>

#include "platform/dos_names.h"

namespace dkl {

namespace {

struct DosSearch : SearchCursor {
  const DirectorySeam* seam = nullptr;
  uint8_t drive = 0;
  std::vector<std::string> folder;
  Bytes pattern;
  uint8_t mask = 0;
  SearchOffer offered;
  std::vector<SeamEntry> listing;  // of find-first, or of the latest step of a live search
  std::optional<uint64_t> last_order;
  // Where in `listing` the next step starts: every entry before it has a key up to last_order,
  // so a step costs what it skips, not the whole folder again.
  std::size_t next = 0;
};

bool Admits(const DosSearch& search, const SeamEntry& entry) {
  return (!search.last_order || entry.order > *search.last_order) &&
         SearchAdmits(search.mask, entry.attributes) &&
         MatchesDosPattern(search.pattern, entry.dos_name) &&
         (!search.offered || search.offered(entry));
}

SeamEntry DotEntry(const char* name, uint64_t order) {
  return {name, name, attribute::kDirectory, 0, order, false};
}

uint16_t Step(DosSearch& search, SearchRecord& record) {
  const auto take = [&](const SeamEntry& entry) {
    record.name = entry.dos_name;
    record.attributes = entry.attributes;
    record.size = entry.size;
    record.other_file_system = entry.other_file_system;
    search.last_order = entry.order;
  };
  if (!search.folder.empty()) {
    for (const SeamEntry& dots : {DotEntry(".", kDotOrder), DotEntry("..", kDotDotOrder)}) {
      if (Admits(search, dots)) {
        take(dots);
        return dos_error::kNone;
      }
    }
  }
  for (; search.next < search.listing.size(); ++search.next) {
    const SeamEntry& entry = search.listing[search.next];
    if (Admits(search, entry)) {
      take(entry);
      ++search.next;
      return dos_error::kNone;
    }
  }
  return dos_error::kNoMoreFiles;
}

}  // namespace

uint16_t StartDosSearch(const DirectorySeam& seam, uint8_t drive,
                        std::span<const std::string> folder, const Bytes& name_pattern,
                        uint8_t attribute_mask, SearchRecord& record,
                        const std::function<void(const SeamEntry&)>& listed,
                        const SearchOffer& offered) {
  record.cursor.reset();
  auto entries = seam.ListEntries(drive, folder);
  if (!entries.ok()) return entries.error;
  auto search = std::make_shared<DosSearch>();
  search->seam = &seam;
  search->drive = drive;
  search->folder.assign(folder.begin(), folder.end());
  search->pattern = name_pattern;
  search->mask = attribute_mask;
  search->offered = offered;
  search->listing = std::move(entries.value);
  if (listed) {
    for (const SeamEntry& entry : search->listing) {
      if (Admits(*search, entry)) listed(entry);
    }
  }
  const uint16_t error = Step(*search, record);
  record.cursor = std::move(search);
  return error;
}

uint16_t ContinueDosSearch(SearchRecord& record) {
  auto* search = dynamic_cast<DosSearch*>(record.cursor.get());
  if (search == nullptr) return dos_error::kNoMoreFiles;
  if (search->seam->search_view() == SearchView::kLive) {
    auto entries = search->seam->ListEntries(search->drive, search->folder);
    if (entries.error == dos_error::kDriveNotReady) return entries.error;
    // A folder gone since the search began has nothing more to list.
    if (!entries.ok()) return dos_error::kNoMoreFiles;
    search->listing = std::move(entries.value);
    // The keys rise through a listing, so the entries after the last one returned start where
    // its key would stand.
    search->next = static_cast<std::size_t>(
        std::upper_bound(search->listing.begin(), search->listing.end(), search->last_order,
                         [](const std::optional<uint64_t>& last, const SeamEntry& entry) {
                           return !last || *last < entry.order;
                         }) -
        search->listing.begin());
  }
  return Step(*search, record);
}

}  // namespace dkl
