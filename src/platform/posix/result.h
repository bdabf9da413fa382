// What the archive tools return from an operation that can fail: a value, or the reason it could
// not be had, worded for the one-line message the tool prints.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace dkl {

// The kind decides the exit code; the text is shown to the user.
enum class FailureKind {
  kUsage,         // the command line asks for nothing we can do
  kNotFound,      // archive, list file or comment source missing
  kBadArchive,    // not a ZIP archive, damaged, truncated
  kBytesBefore,   // bytes before the first member that the archive's offsets do not count
  kUnsupported,   // what these tools do not rewrite (a spanned archive, a header field too long)
  kBadInput,      // list or comment unusable (a comment too long)
  kReadFailed,    // the archive could not be read
  kWriteFailed,   // the result could not be written; the archive is unchanged
  kInUse,         // another program holds the archive's lock and did not let it go in time
  kNoSpace,       // the edit needs more room than the disk leaves its ordinary users
  kBeingWritten,  // another program has the archive open for writing
};

struct Failure {
  Failure() = default;
  Failure(FailureKind kind_of, std::string text_of, std::string reason_of = {})
      : kind(kind_of), text(std::move(text_of)), reason(std::move(reason_of)) {}

  FailureKind kind = FailureKind::kBadArchive;
  std::string text;
  // The cause in the few words the program that ran the tool logs, where the text alone would
  // mislead (a write bit that only others have); empty: the text says it.
  std::string reason;
};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}            // NOLINT: implicit by design
  Result(Failure failure) : state_(std::move(failure)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const Failure& failure() const { return std::get<Failure>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// For operations that only succeed or fail.
struct Done {};
using Status = Result<Done>;
inline Status Success() {
  return Done{};
}

}  // namespace dkl
