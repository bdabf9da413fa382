/*
 * Picks one source for the list and comment files, builds both paths from it and words the
 * messages about it. ChooseListSource runs first and leaves its result in the run state, where the
 * refusal check, the missing-file report and the help text read it. The choice itself never ends
 * the program: a folder that cannot serve is stored with a reason, and RefuseUnusableListSource
 * acts on it later. Each place considered is noted on the way, so a failed search can be told in
 * order. Messages are put together in UTF-8, with DOS paths converted from code page 437, and
 * turned back only when written.
 */
#include "config/list_sources.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/children.h"
#include "platform/cp437.h"
#include "platform/current_directory.h"
#include "program/fatal_exit.h"
#include "program/program.h"

namespace dkl {

namespace {

constexpr std::string_view kListName = "DEKLUTR.LST";
constexpr std::string_view kCommentName = "DEKLUTR.CMT";
// The program's own folder in a folder of settings.
constexpr std::string_view kProgramFolder = "deklutr/";
// The longest archive name a walk gives the commands: 8.3.
constexpr std::size_t kLongestDosName = 12;

std::optional<std::string> Variable(Program& p, const char* name) {
  std::optional<std::string> value = p.machine.invocation().HostEnvironment(name);
  if (value && value->empty()) return std::nullopt;  // set but empty counts as unset
  return value;
}

// File names are later joined straight onto the result, so the separator must already be there.
Text<> WithBackslash(const Bytes& folder) {
  return folder.empty() || folder.back() != '\\' ? Text<>(folder + "\\") : Text<>(folder);
}

// The program's folder in each of the host's folders of settings, the user's first, with why it
// is missing where the host cannot find it.
struct ProgramConfigFolder {
  ListSourceKind kind = ListSourceKind::kUserConfig;
  std::string folder;
  std::string missing;
};

std::vector<ProgramConfigFolder> ProgramConfigFolders(Program& p) {
  std::vector<ProgramConfigFolder> folders;
  for (const ConfigFolder& folder : p.machine.invocation().ConfigFolders()) {
    // The two parts are joined as they stand, so host_folder has to end in a slash.
    folders.push_back(
        {folder.per_user ? ListSourceKind::kUserConfig : ListSourceKind::kSystemConfig,
         folder.host_folder + std::string(kProgramFolder), folder.missing});
  }
  return folders;
}

// Why a folder's DOS path cannot serve the commands, or empty text: every archive's commands
// must carry the list path as one word within a command tail, for any 8.3 archive name.
std::string CommandRefusal(const Program& p, const Text<>& directory) {
  const std::size_t longest = std::string_view("/C ").size() + p.run.ArchiverCommand.size() +
                              kLongestDosName + std::string_view(" -d @").size() +
                              directory.size() + kListName.size() +
                              std::string_view(" >nul").size();
  if (longest > kCommandTailMax) {
    return "its DOS path " + Cp437ToUtf8(directory.view()) + " is too long for a command line";
  }
  return "";
}

// Takes a host folder as the source when it can serve, or keeps it with its refusal.
void TakeHostFolder(Program& p, ListSource& source, ListSourceKind kind, const std::string& folder,
                    const HostFolder& look) {
  // Kind and host folder are set before the tests because the refusal message names them. The
  // first two refusals leave the directory unfilled; a path that is too long is kept beside its
  // refusal.
  source.kind = kind;
  source.host_folder = folder;
  if (!look.is_folder) {
    source.refusal = "it is no folder";
  } else if (!look.dos_path) {
    source.refusal = "no mounted drive reaches it";
  } else {
    source.directory = WithBackslash(*look.dos_path);
    source.refusal = CommandRefusal(p, source.directory);
  }
}

// The first source that applies wins, and looked_in grows in the order of the search.
ListSource ChooseSource(Program& p) {
  ListSource source;
  // A set variable settles the choice even when its folder is refused or lacks the lists; falling
  // through would use other lists than the user named.
  if (const auto lists = Variable(p, "DEKLUTR_LISTS")) {
    TakeHostFolder(p, source, ListSourceKind::kEnvironment, *lists,
                   p.machine.files().LookAtHostFolder(*lists, Bytes(kListName)));
    source.looked_in.push_back("DEKLUTR_LISTS=" + *lists);
    return source;
  }
  source.looked_in.push_back("DEKLUTR_LISTS (unset)");
  // The stored folder is taken without a look at the disk, so a list missing from it shows only
  // when CheckListFiles opens the file.
  if (!p.run.ConfigDirectory.empty()) {
    source.kind = ListSourceKind::kStoredSetting;
    source.directory = Text<>(p.run.ConfigDirectory.view());
    source.looked_in.push_back("the folder stored by /i, " +
                               Cp437ToUtf8(p.run.ConfigDirectory.view()));
    return source;
  }
  source.looked_in.push_back("the folder stored by /i (none stored)");
  for (const auto& [kind, folder, missing] : ProgramConfigFolders(p)) {
    if (!missing.empty()) {
      source.looked_in.push_back(folder + " (" + missing + ")");
      continue;
    }
    // DEKLUTR.LST alone decides whether a folder of settings is chosen; a missing DEKLUTR.CMT does
    // not send the search on to the next folder.
    const HostFolder look = p.machine.files().LookAtHostFolder(folder, Bytes(kListName));
    if (!look.holds_file) {
      source.looked_in.push_back(folder + " (no " + std::string(kListName) + ")");
      continue;
    }
    // A folder that holds the list but cannot serve is chosen all the same and ends the search, so
    // its refusal is reported instead of a later folder silently taking its place.
    TakeHostFolder(p, source, kind, folder, look);
    source.looked_in.push_back(folder);
    return source;
  }
  // No directory is filled in here, so both paths are bare file names, which DOS looks up in the
  // current directory.
  source.looked_in.push_back("the current directory");
  return source;
}

}  // namespace

void ChooseListSource(Program& p) {
  p.run.list_source = ChooseSource(p);
  p.run.ListPath = p.run.list_source.directory + kListName;
  p.run.CommentPath = p.run.list_source.directory + kCommentName;
}

// Has to run before either path is opened: a folder refused for want of a DOS path leaves bare
// file names, which could open lists in the current directory instead.
void RefuseUnusableListSource(Program& p) {
  const ListSource& source = p.run.list_source;
  if (source.refusal.empty()) return;
  const std::string named = source.kind == ListSourceKind::kEnvironment
                                ? "DEKLUTR_LISTS=" + source.host_folder
                                : source.host_folder;
  // The full reason and the remedy go to standard error; the exit message below carries only the
  // folder's name.
  p.machine.streams().WriteErrorLine(
      Utf8ToCp437Replacing("deklutr: the lists in " + named + " cannot be used: " + source.refusal +
                           "; mount a drive that holds them with " +
                           "DEKLUTR_DRIVE_<L>=/folder, or keep them in a folder a drive reaches"));
  FatalExit(
      p, kListsNotFoundExitCode,
      Text<>(" Lists folder " + Utf8ToCp437Replacing(named) + " not usable.  Exiting").view());
}

// Joins the noted places with semicolons, as in "DEKLUTR_LISTS (unset); the folder stored by /i
// (none stored); the current directory".
void ExplainMissingLists(Program& p) {
  std::string places;
  for (const std::string& place : p.run.list_source.looked_in) {
    places += (places.empty() ? "" : "; ") + place;
  }
  if (p.run.list_source.kind == ListSourceKind::kCurrentDirectory) {
    // The directory is read at the time of the report, and a failure only leaves the detail out,
    // so the message still appears.
    if (const auto here = FullCurrentDirectory(p.machine.files()); here.ok()) {
      places += ", " + Cp437ToUtf8(here.value);
      if (const auto host = p.machine.files().HostPathOf(here.value)) places += " (" + *host + ")";
    }
  }
  Streams& streams = p.machine.streams();
  streams.WriteErrorLine(Utf8ToCp437Replacing("deklutr: the lists were looked for in: " + places));
  streams.WriteErrorLine(Utf8ToCp437Replacing(PerUserListsHint()));
}

std::string ListSourceText(const ListSource& source) {
  std::string text;
  // The stored folder and the current directory return at once because ChooseSource never gives
  // them a refusal; the others go on to show their refusal or DOS path.
  switch (source.kind) {
    case ListSourceKind::kEnvironment:
      text = "DEKLUTR_LISTS=" + source.host_folder;
      break;
    case ListSourceKind::kStoredSetting:
      return "the folder stored by /i, " + Cp437ToUtf8(source.directory.view());
    case ListSourceKind::kUserConfig:
    case ListSourceKind::kSystemConfig:
      text = source.host_folder;
      break;
    case ListSourceKind::kCurrentDirectory:
      return "the current directory";
  }
  if (!source.refusal.empty()) return text + " (not usable: " + source.refusal + ")";
  return text + " (" + Cp437ToUtf8(source.directory.view()) + ")";
}

std::string PerUserListsHint() {
  return "deklutr: put DEKLUTR.LST and DEKLUTR.CMT in ~/.config/deklutr/ (/etc/xdg/deklutr/ for "
         "every user), or set DEKLUTR_LISTS=/folder/of/lists; /i stores a folder in the program "
         "file itself";
}

}  // namespace dkl
