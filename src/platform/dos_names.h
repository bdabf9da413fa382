// The DOS name rules, one set for every machine and tool: which names are 8.3 names, how case is
// folded, the short alias every other host name is seen under, wildcard matching, which entries
// a search mask admits, and how a DOS path splits into parts. Pure rules: nothing here touches
// the host, so the host machine, the virtual machine and the tools cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"

namespace dkl {

// --- Case ---

// DOS names fold a to z only; every other byte, code page 437 letters included, is itself.
char DosUpper(char c);
Bytes DosUpper(std::string_view name);
bool DosNamesEqual(std::string_view a, std::string_view b);

// The order a search lists a directory in: names with a to z folded, ties by bytes.
bool HostNameLess(std::string_view a, std::string_view b);

// --- 8.3 names ---

// A character an 8.3 name may hold: a letter, a digit, one of ! # $ % & ' ( ) - @ ^ _ ` { } ~,
// or a byte of 80h and above. None of them changes what a DOS command line means.
bool IsDosNameCharacter(char c);

// Whether a name (in code page 437) is an 8.3 name: not "." or "..", at most one dot and not the
// first character, 1 to 8 characters before it and 1 to 3 after (or no dot), and only
// IsDosNameCharacter characters. Case does not matter.
bool IsShortName(std::string_view name);

// Whether a program may create a new entry of this name: it has some character and holds only
// IsDosNameCharacter characters and dots.
bool IsCreatableName(std::string_view name);

// The DOS names of one directory's entries, given their host names (UTF-8, as the host keeps
// them) in the order a search lists them. A short name is seen in upper case; of two that fold
// to the same DOS name the first keeps it. Every other name (too long, two dots, a leading dot,
// a blank or another character an 8.3 name cannot hold, a character code page 437 lacks, a case
// twin) gets the alias STEM~N.EXT: the name in code page 437 ('_' for what it lacks), a to z in
// upper case, split at its last dot that is not its first character; blanks and dots dropped,
// other characters an 8.3 name cannot hold turned into '_'; STEM the first 6 characters of the
// first half ("_" when nothing is left), EXT the first 3 of the second; N the smallest number
// that makes the name unique in the directory, the stem shortened from ~10 on so that STEM~N
// keeps to 8 characters. Aliases are given in listing order after every short name is placed.
std::vector<Bytes> AssignDosNames(std::span<const std::string> host_names);

// The names DOS would show for entries a search does not list (symbolic links), so that messages
// name them as they name everything else: by the rules of AssignDosNames over the unlisted names
// in listing order, beside the listed entries' DOS names, which they never take.
std::vector<Bytes> AssignUnlistedDosNames(std::span<const Bytes> listed_dos_names,
                                          std::span<const std::string> unlisted_host_names);

// The entry one DOS path part (code page 437) names among a directory's entries, given their
// host names and DOS names in listing order: the one whose host name equals it exactly, else
// the one whose DOS name equals it case-blind, else the first whose host name equals it
// case-blind. Wildcards name nothing.
std::optional<std::size_t> FindNamePart(std::span<const std::string> host_names,
                                        std::span<const Bytes> dos_names, std::string_view part);

// --- Wildcards and searches ---

// DOS wildcard matching of one name (no directory), case-blind. Pattern and name are split at
// their last dot into name and extension, and the two halves match separately, as DOS matches
// the blank-padded 8.3 form: '*' takes the rest of its half (what follows it there is ignored),
// '?' any one character or nothing past the end of the name's half. A pattern without a dot
// matches only names without an extension, as DOS find-first does, so "*." and "*" list the
// names without one and "*.*" lists everything.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// The DOS search rule: hidden, system and directory entries only when the mask has their bits,
// other entries always; volume labels only for a mask of exactly the volume bit.
bool SearchAdmits(uint8_t mask, uint8_t attributes);

// --- Paths ---

struct DosPathParts {
  std::optional<char> drive;            // the letter before a colon, as written
  bool from_root = false;               // a separator leads (after the drive)
  std::vector<std::string_view> parts;  // between separators; empty parts dropped
};

// Splits a DOS path: an optional "L:", then parts separated by '\' or '/'. "." and ".." stay
// parts; the caller walks them.
DosPathParts SplitDosPath(std::string_view path);

bool IsDosSeparator(char c);

}  // namespace dkl
