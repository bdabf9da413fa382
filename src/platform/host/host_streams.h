// The host's standard streams role: lines and the progress line through PlainStreams, and the
// lines for standard error held until the screen is given back, so none lands inside it.
#pragma once

#include <string>
#include <vector>

#include "platform/host/host_console_io.h"
#include "platform/host/plain_streams.h"
#include "platform/streams.h"

namespace dkl {

class HostStreams : public Streams {
 public:
  HostStreams(HostConsoleIo& io, PlainStreamsOptions options) : io_(io), plain_(options) {}

  // The console's: false when nothing is drawn while the program runs.
  bool ScreenShown() override;
  void WriteOutputLine(std::string_view line) override;
  void ShowProgress(std::string_view text) override;
  // Held, in UTF-8, until WriteHeldErrors.
  void WriteErrorLine(const Bytes& line) override;
  void WriteErrorText(std::string_view line) override;

  // The machine's own line for standard error (why a walk was refused, how to mount a drive,
  // where the interpreter was looked for): the last one noted is written, before the
  // program's lines.
  void NoteError(std::string line) { error_note_ = std::move(line); }
  // Takes the progress line away; before the final screen is printed.
  void EndProgress() { plain_.Finish(); }
  // Writes the note and the program's lines on standard error; at the end of the run.
  void WriteHeldErrors();

 private:
  HostConsoleIo& io_;
  PlainStreams plain_;
  std::string error_note_;                // one line for standard error at the end, or empty
  std::vector<std::string> error_lines_;  // the program's lines for standard error, in UTF-8
};

}  // namespace dkl
