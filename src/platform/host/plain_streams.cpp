/*
 * Keeps one redrawable progress line on the error descriptor while whole lines go to the output
 * descriptor. ShowProgress stores the text and Draw paints it; WriteLine blanks a standing line
 * through Draw, writes its own, then draws the stored text again. Draw leaves the number of
 * characters shown in shown_count_, from which the next Draw knows how much to blank.
 */
#include "platform/host/plain_streams.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/full_io.h"

namespace dkl {

namespace {

constexpr std::size_t kDefaultWidth = 80;

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += IsContinuation(c) ? 0 : 1;
  return count;
}

}  // namespace

std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  std::size_t taken = 0;
  while (end < text.size()) {
    if (!IsContinuation(text[end])) {
      // Stops only at the next lead byte, so the last character taken keeps its continuation
      // bytes.
      if (taken == count) break;
      ++taken;
    }
    ++end;
  }
  return text.substr(0, end);
}

std::size_t PlainStreams::Width() const {
  winsize size{};
  // A reported width of 0 or 1 also gives 80, as Draw subtracts one.
  if (::ioctl(options_.error_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return kDefaultWidth;
}

void PlainStreams::Draw(std::string_view text) {
  const std::string_view shown = FirstCharacters(text, Width() - 1);
  const std::size_t count = CharacterCount(shown);
  std::string out = "\r";
  out += shown;
  // After 10 characters, a text of 4 gets 6 blanks.
  if (count < shown_count_) {
    // Blanks over what is left of the longer text before, then back to the end of this one.
    out.append(shown_count_ - count, ' ');
    out += '\r';
    out += shown;
  }
  WriteFull(options_.error_fd, out);
  shown_count_ = count;
}

void PlainStreams::WriteLine(std::string_view line) {
  const bool standing = !progress_.empty();
  if (standing) Draw({});
  std::string text(line);
  text += '\n';
  WriteFull(options_.output_fd, text);
  if (standing) Draw(progress_);
}

void PlainStreams::ShowProgress(std::string_view text) {
  if (!options_.progress || (text.empty() && progress_.empty())) return;
  progress_ = text;
  Draw(progress_);
}

}  // namespace dkl
