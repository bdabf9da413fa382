// A short, stable mark of a name, for the files the tools make beside or for an archive (its
// temporary, a preview's working copy): the same name gives the same mark in every run, so a
// later run finds what an earlier one left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dkl::tools {

// FNV-1a of the name's bytes.
uint64_t NameHash(std::string_view name);

// The value as 16 lower-case hexadecimal digits.
std::string HexDigits(uint64_t value);

}  // namespace dkl::tools
