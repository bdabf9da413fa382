// The host's child programs role: children as host processes, run in the host folder of the
// current DOS directory and waited for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/children.h"
#include "platform/host/child_process.h"
#include "platform/host/host_console_io.h"
#include "platform/host/host_preview_folder.h"
#include "platform/host/host_program_names.h"
#include "platform/host/host_streams.h"
#include "platform/hostfs/dos_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/video_adapter.h"

namespace dkl {

// The interpreter and tools whose code the program holds, built with it: a child whose file
// bears their build's mark is run as a copy of the program's process, without loading the file.
struct BundledTools {
  std::string build_id;  // of the tools' executable (ElfBuildId); empty: none held
  // Runs them as a process of `file` run on `argv` would; gives the exit code.
  std::function<int(const std::vector<std::string>& argv, const std::filesystem::path& file)> run;
  // Whether the interpreter in `interpreter`, one of this build, runs this build's tool for a
  // command whose first word is `word`.
  std::function<bool(std::string_view word, const std::filesystem::path& interpreter)> runs_tool;
};

class HostJobs;

// A child ready to start: its program found and its folder opened, or the error of starting it.
struct PreparedChild {
  uint16_t start_error = 0;
  ChildStart start;
  UniqueFd directory;  // start.directory_fd's owner
  bool bundled = false;
};

class HostChildren : public Children {
 public:
  // With `jobs` above 1, a walk's archives may have their commands run as that many jobs at
  // once (host_jobs.h); 0 asks for DefaultJobs(), worked out when a walk first asks for its jobs.
  HostChildren(HostConsoleIo& io, const VideoAdapter& adapter, const DosFileSystem& file_system,
               const HostProgramNames& names, HostStreams& streams, BundledTools bundled = {},
               unsigned jobs = 1);
  ~HostChildren() override;
  HostChildren(const HostChildren&) = delete;
  HostChildren& operator=(const HostChildren&) = delete;

  // The program (cut to 79) is a host file when it starts with '/', else a DOS path; the tail
  // (cut to 126) is its one argument, in UTF-8. It runs in the host directory of the current
  // directory with standard input, output and error on /dev/null, and is waited for. 2 when the
  // program cannot be found or run. A file of the bundled tools' build is run without loading it.
  uint16_t Execute(const Bytes& program, const Bytes& tail) override;
  // The child's exit code, or stopped when a signal ended it.
  ChildEnd ChildReturnCode() override;
  // As Execute would find the program; for the bundled interpreter that is nowhere, notes for
  // standard error the folders it was looked for in. This program's own executable (or a copy
  // of it) is refused with a note: it is no interpreter.
  uint16_t CheckProgram(const Bytes& program) override;
  // The interpreter is a file of the bundled tools' build, and each command's first word
  // resolves, as it searches, to that build's tool of the same name.
  bool RunsOwnTools(const Bytes& interpreter, const std::vector<Bytes>& commands) override;
  // The preview's folder (host_preview_folder.h); each archive's commands are named their own
  // working folder in it as DEKLUTR_PREVIEW_DIR, removed once they have ended; a real run names
  // the variable empty, whatever the run inherited.
  bool BeginPreview(const Bytes& walked_root) override;
  void EndPreview() override;
  void ExplainPreviewFolderFull(int64_t archive_bytes) override;
  // The children write their record to a descriptor made before the first command after the
  // last call, an anonymous file opened for appending (a pipe could fill while the program
  // waits), inherited by each child as DEKLUTR_RECORD_FD and close-on-exec in the program.
  std::optional<std::vector<std::string>> TakeRecord() override;
  CommandJobs* Jobs() override;

  // Before the program waits for children: the screen shows what it has, and a wait is no idle
  // poll.
  void BeforeWait();
  // What Execute starts for the program and tail in the current directory, not yet started;
  // the child writes its record to `record_fd` (none when -1) and, in a preview, makes its
  // working copies in `working`.
  PreparedChild Prepare(const Bytes& program, const Bytes& tail, int record_fd,
                        const WorkingFolder& working);
  // Prepare for each of a job's commands, in order, with each program found and the folder
  // opened once for all of them: they start one after the other from the same folder. A child
  // that shares an earlier one's folder holds no descriptor of its own.
  std::vector<PreparedChild> PrepareJob(const std::vector<JobCommand>& commands, int record_fd,
                                        const WorkingFolder& working);
  // In a preview, a new working folder for one archive's commands; else none.
  WorkingFolder MakeWorkingFolder() const;
  // In a preview, the named folder of a job's commands, which they make (WorkingFolder::Make);
  // else none.
  WorkingFolder NameWorkingFolder(uint64_t job) const;
  // Starts a prepared child (without error) and waits for it.
  ChildOutcome Run(const PreparedChild& child);
  // The device and inode of the file a DOS name names, when it names one.
  std::optional<std::pair<uint64_t, uint64_t>> FileKey(const Bytes& name) const;
  // A record's descriptor: an anonymous file that every write appends to, close-on-exec;
  // invalid when it cannot be made. Its whole text as lines, nothing when it cannot be read.
  static UniqueFd MakeRecordFile();
  static std::optional<std::vector<std::string>> ReadRecord(int fd);

 private:
  // The host file Execute runs for a program text, or nothing when there is none.
  std::optional<std::filesystem::path> HostProgram(const Bytes& program) const;
  // Whether the file is the executable of the bundled tools' build.
  bool IsBundled(const std::filesystem::path& file);

  HostConsoleIo& io_;
  const VideoAdapter& adapter_;
  const DosFileSystem& file_system_;
  const HostProgramNames& names_;
  HostStreams& streams_;
  BundledTools bundled_;
  ChildEnd last_child_;
  // The last file IsBundled looked into, as stat saw it, and its answer.
  struct Checked {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t changed_ns = 0;
    bool bundled = false;
  };
  std::optional<Checked> checked_;
  std::optional<HostPreviewFolder> preview_;
  WorkingFolder working_;  // the archive's under way since the last take, one at a time
  UniqueFd record_;
  bool record_lost_ = false;  // the record's descriptor could not be made since the last take
  unsigned jobs_asked_ = 1;
  std::unique_ptr<HostJobs> jobs_;
};

}  // namespace dkl
