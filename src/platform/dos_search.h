// The DOS directory search, one rule over a DirectorySeam: find-first takes the folder's listing,
// and every step returns the next entry, by order key after the last one returned, that the
// attribute mask admits and the wildcard matches; "." and ".." lead outside the root. Whether a
// step sees the listing of find-first or the folder as it is now is the seam's SearchView.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/directory_seam.h"
#include "platform/files.h"

namespace dkl {

// Whether a search may return a folder's entry beyond the DOS rules; empty: every entry.
using SearchOffer = std::function<bool(const SeamEntry&)>;

// Searches a resolved folder (host parts from the drive's root) for `name_pattern`. `listed` is
// told of each entry of the first listing that the search may return; `offered`, when given,
// must admit an entry too. 3 when the folder is missing, 152 when its drive is not ready, 18
// when nothing matches.
uint16_t StartDosSearch(const DirectorySeam& seam, uint8_t drive,
                        std::span<const std::string> folder, const Bytes& name_pattern,
                        uint8_t attribute_mask, SearchRecord& record,
                        const std::function<void(const SeamEntry&)>& listed = {},
                        const SearchOffer& offered = {});

// The next entry of the record's search; 18 when it has ended or never started, 152 when the
// drive of a live search is no longer ready.
uint16_t ContinueDosSearch(SearchRecord& record);

}  // namespace dkl
