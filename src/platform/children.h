// The child programs role: load and execute (DOS 4Bh) and how the child ended (4Dh).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_types.h"

namespace dkl {

// The characters a command tail holds: its length byte counts to 127, and a CR ends it.
inline constexpr std::size_t kCommandTailMax = 126;

// How a child ended (DOS 4Dh): its exit code, or that it was stopped before it could give one
// (Ctrl-C under DOS, a signal on the host). On the host a child's end can also stay unknown (its
// wait failed); such a child counts as failed, never as an exit code 0.
struct ChildEnd {
  uint8_t code = 0;
  bool stopped = false;
  bool unknown = false;
};

// One command of a job: the program and command tail Execute would take.
struct JobCommand {
  Bytes program;
  Bytes tail;
};

// How one command of a job went: the error of starting it (as Execute gives it), else its end.
struct JobCommandEnd {
  uint16_t start_error = 0;
  ChildEnd end;
};

// What a job's commands came to, one end for each command, in their order: all that the machine
// learns of them comes back here, once, when the job has ended.
struct JobEnd {
  std::vector<JobCommandEnd> commands;
  // What its commands recorded (as TakeRecord gives it); nothing when it cannot be learned.
  std::optional<std::vector<std::string>> record;
};

// A job, as Start names it and its end names it again.
using JobId = uint32_t;

// A job that has ended, and how its commands went.
struct EndedJob {
  JobId id = 0;
  JobEnd end;
};

// Commands run as jobs beside the program, several at once: each job's commands one after the
// other, each as Execute would run it in the directory current when the job started. The
// program starts jobs and pulls their ends, one at a time, in the order they end; it alone
// decides what comes next, and nothing is called back. Only a machine that runs several at once
// offers this.
class CommandJobs {
 public:
  virtual ~CommandJobs() = default;

  // Whether another job may start now: fewer than the machine's limit are under way.
  virtual bool HasRoom() const = 0;
  // Whether a job under way edits the file `name` names (relative to the current directory):
  // two names of one file are never edited at once.
  virtual bool Edits(const Bytes& name) const = 0;
  // Starts the commands as one job that edits the file `name` names, once HasRoom says a job
  // may. A job that cannot start ends at once: its commands did not start.
  virtual JobId Start(const Bytes& name, std::vector<JobCommand> commands) = 0;
  // Waits until a job under way has ended and hands it back, no longer under way; nothing when
  // none is under way.
  virtual std::optional<EndedJob> WaitForEnd() = 0;
  virtual bool UnderWay() const = 0;
};

class Children {
 public:
  virtual ~Children() = default;

  // 4Bh: runs the program with the command tail (without its length byte and CR) and waits for
  // it; the result is the error of starting it, never the child's own exit code. A DOS path
  // names at most 79 characters; the machine cuts a longer one. An ending signal or Ctrl-C
  // never stops it: the program ends at its next keyboard service instead (keyboard.h).
  virtual uint16_t Execute(const Bytes& program, const Bytes& tail) = 0;
  // 4Dh: how the last child that Execute started ended.
  virtual ChildEnd ChildReturnCode() = 0;
  // Whether Execute could start this program: 0, or the error its start would give (2 for a
  // program that is not there or cannot run). The machine may tell the user on standard error
  // where it looked (an interpreter it chose itself).
  virtual uint16_t CheckProgram(const Bytes& program) = 0;

  // Whether `interpreter` is the command interpreter shipped with the program, and the first
  // word of each of `commands` ("PkZip") names, run by it, the tool of that name shipped with
  // it: only those tools record what they do and can preview an edit.
  virtual bool RunsOwnTools(const Bytes& interpreter, const std::vector<Bytes>& commands) = 0;
  // From here on the children preview: the shipped tools edit private copies in a folder of the
  // user's own, and leave the archives as they are. The folder lies outside `walked_root` (a
  // walked drive's root, "D:\\"; empty for none), where the walk would meet it. False when that
  // folder cannot be made. EndPreview removes it with everything in it; it is also removed when the
  // machine ends.
  virtual bool BeginPreview(const Bytes& walked_root) = 0;
  virtual void EndPreview() = 0;
  // Told when the preview's folder had no room for the working copies of an archive of
  // `archive_bytes` bytes: the machine notes for standard error which folder, and the room
  // needed (under DOS there is no such folder).
  virtual void ExplainPreviewFolderFull(int64_t /*archive_bytes*/) {}
  // What the commands run since the last call recorded they did (the shipped tools' record
  // lines, edit_record_form.h: "removed\tNAME\t10\t20", "size\t30"), in the order they wrote
  // them; empty when they ran none, nothing when the machine could not learn it.
  virtual std::optional<std::vector<std::string>> TakeRecord() = 0;
  // The jobs this machine runs beside the program, or none: then every command runs through
  // Execute, one at a time.
  virtual CommandJobs* Jobs() { return nullptr; }
};

}  // namespace dkl
