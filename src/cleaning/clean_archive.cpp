#include "cleaning/clean_archive.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "cleaning/number_text.h"
#include "cleaning/processed_log.h"
#include "program.h"
#include "screen/furniture.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr std::size_t kCommandTailMax = 126;

// Sizes wrap as the program's 32-bit signed counters do.
int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Subtract32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The archive's length in bytes, taken through a read-and-write open, with no failure raised
// here: the failed open itself is dropped, and the size and close of the file that is not open
// leave "file not open" (103) pending, which ends the program at the next console write or
// status field. An archive that does not open counts as 0.
int32_t MeasureArchive(Program& p, const Text<>& name) {
  ByteFile archive(p.runtime, name.str());
  archive.Reset(FileAccess::kReadWrite);
  p.runtime.TakeIoResult();
  const auto size = static_cast<int32_t>(archive.Size());
  archive.Close();
  return size;
}

// One command through the command interpreter, standard output discarded; neither the start
// nor the child's result is looked at. The machine holds the interpreter's path to what its
// load-and-execute takes (79 characters of a DOS path). A command line longer than a command
// tail holds is not run: cut, it could name another archive or list file, or send the output
// to a file of its own.
// A text that stands in a command as one word: no blank or control character, nothing the
// interpreter reads as a redirection, and none of the characters DOS separates words by.
bool CommandLineCanCarry(const Text<>& text) {
  constexpr std::string_view kSpecial = "<>|\"+=;,[]";
  return std::none_of(text.view().begin(), text.view().end(), [&](char c) {
    return static_cast<uint8_t>(c) <= ' ' || kSpecial.find(c) != std::string_view::npos;
  });
}

void RunCommand(Program& p, const Text<>& command) {
  const Bytes comspec = p.machine.GetEnvironment("COMSPEC").value_or(Bytes());
  const Text<> parameters = "/C " + command + " >nul";
  if (parameters.size() > kCommandTailMax) return;
  p.machine.Execute(comspec, parameters.str());
}

void WriteBytesLine(Program& p, std::string_view label, int32_t value) {
  WriteLine(p, (label + GroupDigits(NumberToText(value)) + " Bytes.").view());
}

}  // namespace

void CleanArchive(Program& p, const Text<>& directory, Text<> name) {
  const OperationScope scope(p.runtime, "CleanArchive");
  RunState& run = p.run;
  RunTotals& totals = p.totals;
  const bool single = !run.SingleArchiveName.empty();

  if (!name.contains('.')) name += ".ZIP";
  const std::array<Text<>, 3> commands = {
      run.ArchiverCommand + name + " -d @" + run.ListPath,
      run.ArchiverCommand + name + " -z<" + run.CommentPath,
      run.CompanionCommand + name,
  };

  const int32_t size_before = MeasureArchive(p, name);
  totals.BytesBefore = Add32(totals.BytesBefore, size_before);
  if (single) WriteBytesLine(p, "Before DKL - > ", size_before);
  if (run.WalkMode) {
    ShowStatusField(p, 'S', NumberToText(size_before));
    totals.ArchiveCount = static_cast<int16_t>(static_cast<uint16_t>(totals.ArchiveCount) + 1);
    ShowStatusField(p, 'F', name);
    ShowStatusField(p, 'C', NumberToText(totals.ArchiveCount));
    // The root's path adds nothing: its archives are logged as D:\NAME.ZIP.
    const Text<> folder = directory == "\\" ? Text<>() : directory;
    AppendToLog(p, {(run.DriveText + folder + "\\" + name).view()}, LogCheck::kAtOnce);
  }

  // A name or path that a command line cannot carry as one word would change what the commands
  // do ("A<B.ZIP" feeds B.ZIP to the archiver and cleans A.ZIP): those commands are not run.
  const bool name_fits = CommandLineCanCarry(name);
  const std::array<bool, 3> runnable = {name_fits && CommandLineCanCarry(run.ListPath),
                                        name_fits && CommandLineCanCarry(run.CommentPath),
                                        name_fits};

  // The children run under the system's own handlers for errors, Ctrl-Break and Ctrl-C.
  p.runtime.SwapVectors();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (runnable[i]) RunCommand(p, commands[i]);
  }
  p.runtime.SwapVectors();

  const int32_t size_after = MeasureArchive(p, name);
  totals.BytesAfter = Add32(totals.BytesAfter, size_after);
  if (single) {
    WriteBytesLine(p, "After DKL  - > ", size_after);
    WriteBytesLine(p, " Saving    - > ", Subtract32(totals.BytesBefore, totals.BytesAfter));
  }
  if (run.WalkMode) {
    ShowStatusField(p, '1', NumberToText(totals.BytesBefore));
    ShowStatusField(p, '2', NumberToText(totals.BytesAfter));
  }
}

}  // namespace dkl
