// The virtual machine's disk: DOS paths, directory order, searches, files by handle, faults.
#include "platform/virtual/virtual_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/virtual/virtual_machine.h"
#include "support/byte_span.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::AsBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::TestCase;

// Every name a search returns, in order, until it reports no more files.
std::vector<Bytes> SearchAll(VirtualMachine& vm, const Bytes& pattern, uint8_t mask) {
  std::vector<Bytes> names;
  SearchRecord record;
  // The record carries the search from one call to the next, so the loop must not replace it. A
  // FindFirst that fails gives an empty list just as a pattern without matches does; tests that
  // care about the error call FindFirst themselves.
  for (uint16_t error = vm.files().FindFirst(pattern, mask, record); error == dos_error::kNone;
       error = vm.files().FindNext(record)) {
    names.push_back(record.name);
  }
  return names;
}

// --- Paths ---

class PathTest : public ::testing::Test {
 protected:
  PathTest() {
    // PutFile makes the folders above the file, so GAMES, SUB and DATA need no calls of their own.
    // C: is there from the start, while D: is added before anything is put on it.
    vm.PutFile("C:\\GAMES\\SUB\\X.ZIP", "x");
    vm.AddDrive('D');
    vm.PutFile("D:\\DATA\\FILE.TXT", "f");
    // This path names no drive and so applies to the current one, C:. The next call sets the
    // directory of D: without making D: current. The relative paths in the tests start from these
    // two directories.
    EXPECT_EQ(vm.files().ChangeDirectory("\\GAMES"), dos_error::kNone);
    EXPECT_EQ(vm.files().ChangeDirectory("D:\\DATA"), dos_error::kNone);
  }
  // GoogleTest builds a new fixture for each test, so a directory changed in one test does not
  // carry over to another.
  VirtualMachine vm;
};

// The table also settles which error is given: a missing last part is "file not found", a missing
// or unsuitable part before it is "path not found", and an unknown drive has its own error. In the
// case with three "..", the first goes from \GAMES to the root and the other two stay there.
TEST_F(PathTest, OpenResolvesPathsLikeDos) {
  const std::vector<TestCase<std::string, uint16_t>> cases = {
      {"C:\\GAMES\\SUB\\X.ZIP", dos_error::kNone},
      {"c:/games/sub/x.zip", dos_error::kNone},  // either separator, any case
      {"SUB\\X.ZIP", dos_error::kNone},          // relative to C:'s current directory
      {"C:SUB\\X.ZIP", dos_error::kNone},
      {".\\SUB\\..\\SUB\\.\\X.ZIP", dos_error::kNone},
      {"..\\..\\..\\GAMES\\SUB\\X.ZIP", dos_error::kNone},  // '..' stops at the root
      {"\\GAMES\\\\SUB\\X.ZIP", dos_error::kNone},
      {"D:FILE.TXT", dos_error::kNone},  // relative to D:'s own current directory
      {"D:\\DATA\\..\\DATA\\FILE.TXT", dos_error::kNone},
      {"X.ZIP", dos_error::kFileNotFound},
      {"SUB\\Y.ZIP", dos_error::kFileNotFound},
      {"\\NOPE\\X.ZIP", dos_error::kPathNotFound},
      {"SUB\\X.ZIP\\Y", dos_error::kPathNotFound},  // a file is no directory
      {"Q:\\X.ZIP", dos_error::kInvalidDrive},
      {"q:X.ZIP", dos_error::kInvalidDrive},
      {"C:\\GAMES", dos_error::kAccessDenied},  // a directory opened as a file
      {"C:\\", dos_error::kAccessDenied},
  };
  ExpectCases(cases, [&](const std::string& path) {
    const auto opened = vm.files().OpenFile(path, FileAccess::kRead);
    if (opened.ok()) vm.files().CloseFile(opened.value);
    return opened.error;
  });
  // Every successful open was closed in the lambda, so a count above zero would mean that a failed
  // open kept a handle.
  EXPECT_EQ(vm.open_files(), 0u);
}

TEST_F(PathTest, EachDriveKeepsItsOwnDirectory) {
  // Changing D:'s directory left C: current.
  EXPECT_EQ(vm.files().CurrentDrive(), 2);
  // Drives count from 0 for A:, so 2 is C:, 3 is D: and 25 is Z:. The directory comes back without
  // a drive letter or a leading backslash.
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "GAMES");
  EXPECT_EQ(vm.files().CurrentDirectory(3).value, "DATA");
  EXPECT_EQ(vm.files().CurrentDirectory(25).error, dos_error::kInvalidDrive);

  vm.files().SelectDrive(25);  // no Z:
  // The refused choice leaves the current drive as it was.
  EXPECT_EQ(vm.files().CurrentDrive(), 2);
  vm.files().SelectDrive(3);
  EXPECT_EQ(vm.files().CurrentDrive(), 3);
  // The path names neither drive nor folder, so it is found only if D: is current and still stands
  // in \DATA.
  EXPECT_TRUE(vm.files().OpenFile("FILE.TXT", FileAccess::kRead).ok());
}

TEST_F(PathTest, ChangeDirectoryKeepsTheStoredSpellingAndRefusesWhatIsNoDirectory) {
  EXPECT_EQ(vm.files().ChangeDirectory("c:\\games\\sub"), dos_error::kNone);
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "GAMES\\SUB");
  EXPECT_EQ(vm.files().ChangeDirectory(".."), dos_error::kNone);
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "GAMES");
  // Goes back to the root so that the loop below can see that a failed change leaves the directory
  // where it was.
  EXPECT_EQ(vm.files().ChangeDirectory("\\"), dos_error::kNone);
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "");

  const std::vector<TestCase<std::string, uint16_t>> failures = {
      {"\\NOPE", dos_error::kPathNotFound},
      {"\\GAMES\\SUB\\X.ZIP", dos_error::kPathNotFound},
      {"", dos_error::kPathNotFound},
      {"Q:\\", dos_error::kInvalidDrive},
  };
  ForEachCase(failures, [&](const auto& c) {
    EXPECT_EQ(vm.files().ChangeDirectory(c.in), c.out);
    EXPECT_EQ(vm.files().CurrentDirectory(2).value, "");
  });
  // A failed change is recorded too, with the path as it was given, while the CurrentDirectory
  // call after it adds no event. This expects the last row of the table, so a row added at the end
  // changes the text needed here.
  EXPECT_EQ(vm.events().back(), "ChangeDirectory Q:\\");
}

TEST(VirtualMachineStart, MakesTheStartDirectoryOnTheStartDrive) {
  VirtualOptions options;
  // No AddDrive or MakeDirectory call follows: the constructor makes the drive, in either case of
  // its letter, and both levels of the directory.
  options.current_drive = 'e';
  options.current_directory = "\\WORK\\NOW";
  VirtualMachine vm(options);
  EXPECT_EQ(vm.files().CurrentDrive(), 4);
  EXPECT_EQ(vm.files().CurrentDirectory(4).value, "WORK\\NOW");
  // C: exists beside the start drive and is not moved by the start directory.
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "");
}

// --- Directory order ---

TEST(VirtualDirectory, KeepsCreationOrderAndPutsARecreatedEntryLast) {
  VirtualMachine vm;
  // The names are put out of alphabetical order, so a sorted listing would fail.
  vm.PutFile("C:\\B.ZIP", "b");
  vm.PutFile("C:\\A.ZIP", "a");
  vm.MakeDirectory("C:\\SUB");
  vm.PutFile("C:\\C.ZIP", "c");
  EXPECT_THAT(vm.Entries("C:\\"), ElementsAre("B.ZIP", "A.ZIP", "SUB", "C.ZIP"));

  // The new entry goes to the end, not into the gap left by the old one, and takes the spelling of
  // the second call although both names mean the same file.
  vm.RemoveEntry("C:\\A.ZIP");
  vm.PutFile("c:\\a.zip", "again");
  EXPECT_THAT(vm.Entries("C:\\"), ElementsAre("B.ZIP", "SUB", "C.ZIP", "a.zip"));

  // Writing over a file keeps its place.
  vm.PutFile("C:\\B.ZIP", "new");
  // Creating over an existing name empties the file at once, before any write, but leaves the
  // entry in its place.
  const auto created = vm.files().CreateFile("C:\\C.ZIP", 0);
  ASSERT_TRUE(created.ok());
  vm.files().CloseFile(created.value);
  EXPECT_THAT(vm.Entries("C:\\"), ElementsAre("B.ZIP", "SUB", "C.ZIP", "a.zip"));
  EXPECT_EQ(vm.FileContents("C:\\B.ZIP"), "new");
  EXPECT_EQ(vm.FileContents("C:\\C.ZIP"), "");
}

TEST(VirtualSearch, ReturnsAFileRemovedAndRecreatedDuringTheSearchAgain) {
  VirtualMachine vm;
  vm.PutFile("C:\\GAMES\\A.ZIP", "a");
  vm.PutFile("C:\\GAMES\\B.ZIP", "b");
  SearchRecord record;
  ASSERT_EQ(vm.files().FindFirst("C:\\GAMES\\*.ZIP", 0, record), dos_error::kNone);
  EXPECT_EQ(record.name, "A.ZIP");
  // What an archiver does when it rewrites the archive: a new file in place of the old.
  vm.RemoveEntry("C:\\GAMES\\A.ZIP");
  // The new entry lies after the search's position, so the search gives A.ZIP, B.ZIP and then
  // A.ZIP again. Code that rewrites files while it searches has to expect a name twice.
  vm.PutFile("C:\\GAMES\\A.ZIP", "rewritten");
  ASSERT_EQ(vm.files().FindNext(record), dos_error::kNone);
  EXPECT_EQ(record.name, "B.ZIP");
  ASSERT_EQ(vm.files().FindNext(record), dos_error::kNone);
  EXPECT_EQ(record.name, "A.ZIP");
  // The length of "rewritten" is 9: the record describes the new file, not the one found first.
  EXPECT_EQ(record.size, 9u);
  EXPECT_EQ(vm.files().FindNext(record), dos_error::kNoMoreFiles);
  // A finished search stays finished and does not start over.
  EXPECT_EQ(vm.files().FindNext(record), dos_error::kNoMoreFiles);
}

TEST(VirtualSearch, SkipsEntriesRemovedDuringTheSearch) {
  VirtualMachine vm;
  vm.PutFile("C:\\A.ZIP", "a");
  vm.PutFile("C:\\B.ZIP", "b");
  vm.PutFile("C:\\C.ZIP", "c");
  SearchRecord record;
  ASSERT_EQ(vm.files().FindFirst("*.ZIP", 0, record), dos_error::kNone);
  // B.ZIP is next in line when it goes, so a search that had fixed its list of names in FindFirst
  // would still return it.
  vm.RemoveEntry("C:\\B.ZIP");
  ASSERT_EQ(vm.files().FindNext(record), dos_error::kNone);
  EXPECT_EQ(record.name, "C.ZIP");
}

// --- Search rules ---

class SearchRulesTest : public ::testing::Test {
 protected:
  // The order of these calls is the directory order, and the expected lists follow it. A new entry
  // has to be added to the list of each pattern and mask that finds it.
  SearchRulesTest() {
    vm.PutFile("C:\\T\\README", "12345");
    vm.PutFile("C:\\T\\DATA.ZIP", "zz");
    vm.MakeDirectory("C:\\T\\SUBDIR");
    vm.PutFile("C:\\T\\HIDDEN", "", attribute::kHidden);
    vm.PutFile("C:\\T\\SYS.ZIP", "", attribute::kSystem | attribute::kArchive);
    // Read-only hides nothing: RO is listed with a mask of 0, unlike HIDDEN and SYS.ZIP.
    vm.PutFile("C:\\T\\RO", "", attribute::kReadOnly);
    vm.MakeDirectory("C:\\T\\SECRET", attribute::kDirectory | attribute::kHidden);
    vm.PutFile("C:\\T\\LABEL", "", attribute::kVolumeLabel);
  }
  VirtualMachine vm;
};

// The mask adds kinds to the ordinary files instead of choosing among them: with the system bit,
// *.ZIP still lists DATA.ZIP and then SYS.ZIP. The volume label is the exception, since its bit
// alone lists the label and nothing else, and kAll leaves the label out. The pattern "*." takes
// names without an extension, "." and ".." among them.
TEST_F(SearchRulesTest, ReturnsHiddenSystemAndDirectoriesOnlyWhenAsked) {
  // {pattern, attribute mask as an int} and the names listed, in order.
  const std::vector<TestCase<std::tuple<std::string, int>, std::vector<Bytes>>> cases = {
      {{"C:\\T\\*.*", 0}, {"README", "DATA.ZIP", "RO"}},
      {{"C:\\T\\*.", attribute::kDirectory}, {".", "..", "README", "SUBDIR", "RO"}},
      {{"C:\\T\\*.ZIP", 0}, {"DATA.ZIP"}},
      {{"C:\\T\\*.ZIP", attribute::kSystem}, {"DATA.ZIP", "SYS.ZIP"}},
      {{"C:\\T\\*.*", attribute::kHidden}, {"README", "DATA.ZIP", "HIDDEN", "RO"}},
      // A hidden directory needs both bits.
      {{"C:\\T\\S*", attribute::kDirectory}, {"SUBDIR"}},
      {{"C:\\T\\S*", attribute::kDirectory | attribute::kHidden}, {"SUBDIR", "SECRET"}},
      {{"C:\\T\\*.*", attribute::kAll},
       {".", "..", "README", "DATA.ZIP", "SUBDIR", "HIDDEN", "SYS.ZIP", "RO", "SECRET"}},
      {{"C:\\T\\*.*", attribute::kVolumeLabel}, {"LABEL"}},
      {{"C:\\T\\R?", 0}, {"RO"}},
      {{"c:/t/readme", 0}, {"README"}},
      {{"C:\\T\\*.EXE", attribute::kAll}, {}},
      // The root has no "." and "..".
      {{"C:\\*.*", attribute::kDirectory}, {"T"}},
  };
  ForEachCase(cases, [&](const auto& c) {
    const auto& [pattern, mask] = c.in;
    EXPECT_THAT(SearchAll(vm, pattern, static_cast<uint8_t>(mask)), ElementsAreArray(c.out));
  });
}

TEST_F(SearchRulesTest, ReportsAttributesAndSizes) {
  SearchRecord record;
  ASSERT_EQ(vm.files().FindFirst("C:\\T\\README", 0, record), dos_error::kNone);
  EXPECT_EQ(record.size, 5u);
  // README was put without attributes and carries the archive bit.
  EXPECT_EQ(record.attributes, attribute::kArchive);
  // The record still belongs to the search before; a new FindFirst starts it afresh.
  ASSERT_EQ(vm.files().FindFirst("C:\\T\\*.", attribute::kDirectory, record), dos_error::kNone);
  EXPECT_EQ(record.name, ".");
  EXPECT_EQ(record.attributes, attribute::kDirectory);
}

TEST_F(SearchRulesTest, ResolvesThePatternsDirectoryLikeAnyPath) {
  ASSERT_EQ(vm.files().ChangeDirectory("\\T\\SUBDIR"), dos_error::kNone);
  EXPECT_THAT(SearchAll(vm, "..\\*.ZIP", 0), ElementsAre("DATA.ZIP"));
  // Without a backslash after the colon the pattern applies to the current directory of C:, now
  // the empty SUBDIR, so the two dot entries are all there is.
  EXPECT_THAT(SearchAll(vm, "C:*.*", attribute::kDirectory), ElementsAre(".", ".."));
  ASSERT_EQ(vm.files().ChangeDirectory("\\T"), dos_error::kNone);
  EXPECT_THAT(SearchAll(vm, "*.ZIP", 0), ElementsAre("DATA.ZIP"));

  SearchRecord record;
  EXPECT_EQ(vm.files().FindFirst("C:\\NOPE\\*.*", 0, record), dos_error::kPathNotFound);
  // After a FindFirst that failed there is no search to continue, so FindNext reports the end and
  // does not repeat the path or drive error.
  EXPECT_EQ(vm.files().FindNext(record), dos_error::kNoMoreFiles);
  EXPECT_EQ(vm.files().FindFirst("Q:\\*.*", 0, record), dos_error::kInvalidDrive);
  EXPECT_EQ(vm.files().FindNext(record), dos_error::kNoMoreFiles);
  EXPECT_EQ(vm.files().FindFirst("C:\\T\\*.EXE", 0, record), dos_error::kNoMoreFiles);
  // A record that was never given to FindFirst must act as a finished search, so its initial state
  // has to mean "nothing to find".
  SearchRecord never_started;
  EXPECT_EQ(vm.files().FindNext(never_started), dos_error::kNoMoreFiles);
}

// --- Files by handle ---

TEST(VirtualFile, ReadsWritesSeeksAndTruncates) {
  VirtualMachine vm;
  const auto created = vm.files().CreateFile("C:\\F.BIN", attribute::kReadOnly);
  ASSERT_TRUE(created.ok());
  const FileHandle handle = created.value;
  // A file created read-only can still be written through the handle that created it.
  EXPECT_EQ(vm.files().WriteFile(handle, AsBytes("0123456789")).value, 10u);
  // Creation adds the archive bit to the attributes asked for.
  EXPECT_EQ(vm.AttributesOf("C:\\F.BIN"), attribute::kReadOnly | attribute::kArchive);

  // Each seek, in order, from where the one before left the file: {offset, origin} and the
  // position it gives.
  const std::vector<TestCase<std::tuple<int32_t, SeekOrigin>, uint32_t>> seeks = {
      {{3, SeekOrigin::kStart}, 3}, {{2, SeekOrigin::kCurrent}, 5}, {{-1, SeekOrigin::kCurrent}, 4},
      {{-4, SeekOrigin::kEnd}, 6},  {{0, SeekOrigin::kEnd}, 10},    {{12, SeekOrigin::kStart}, 12},
  };
  // The file holds ten bytes, so -4 from the end gives 6, and 12 is accepted although it lies past
  // the end. ExpectCases spreads each tuple over the two parameters.
  ExpectCases(seeks, [&](int32_t offset, SeekOrigin origin) {
    return vm.files().SeekFile(handle, offset, origin).value;
  });
  // From the start the offset is unsigned, as DOS takes it; a place before the start is refused.
  EXPECT_EQ(vm.files().SeekFile(handle, -1, SeekOrigin::kStart).value, 0xFFFFFFFFu);
  // The seek above left the position at 0xFFFFFFFF, so it is first brought back to 12. From there
  // -13 would give -1 and is refused, and the position must still be 12 for the write below.
  ASSERT_TRUE(vm.files().SeekFile(handle, 12, SeekOrigin::kStart).ok());
  EXPECT_EQ(vm.files().SeekFile(handle, -13, SeekOrigin::kCurrent).ok(), false);

  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(vm.files().WriteFile(handle, AsBytes("AB")).value, 2u);
  // Ten digits, two zeros for the gap at 10 and 11, and two letters make 14 bytes. The length is
  // given because the text would otherwise end at its first zero byte.
  EXPECT_EQ(vm.FileContents("C:\\F.BIN"), Bytes("0123456789\0\0AB", 14));

  ASSERT_TRUE(vm.files().SeekFile(handle, 2, SeekOrigin::kStart).ok());
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(vm.files().ReadFile(handle, buffer).value, 4u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), "2345");
  // The file is cut at the current position: four bytes read from 2 left it at 6, so six bytes
  // remain.
  EXPECT_EQ(vm.files().TruncateFile(handle), dos_error::kNone);
  EXPECT_EQ(vm.FileContents("C:\\F.BIN"), "012345");
  EXPECT_EQ(vm.files().ReadFile(handle, buffer).value, 0u);  // at the end
  // Between 4 and the new end at 6 are two bytes, fewer than the buffer takes.
  ASSERT_TRUE(vm.files().SeekFile(handle, 4, SeekOrigin::kStart).ok());
  EXPECT_EQ(vm.files().ReadFile(handle, buffer).value, 2u);  // short at the end

  EXPECT_EQ(vm.files().CloseFile(handle), dos_error::kNone);
  // A handle is dead once closed: a second close and a read both give an error.
  EXPECT_EQ(vm.files().CloseFile(handle), dos_error::kInvalidHandle);
  EXPECT_EQ(vm.files().ReadFile(handle, buffer).error, dos_error::kInvalidHandle);
  EXPECT_EQ(vm.open_files(), 0u);
}

TEST(VirtualFile, EnforcesAccess) {
  VirtualMachine vm;
  vm.PutFile("C:\\R.TXT", "read only", attribute::kReadOnly | attribute::kArchive);
  vm.PutFile("C:\\W.TXT", "writable");
  vm.PutFile("C:\\DENIED.TXT", "x");
  // The error is tied to the path in any case of its letters, applies to CreateFile as well as
  // OpenFile, and lasts until it is set back to kNone at the end of this test.
  vm.SetOpenError("c:\\denied.txt", dos_error::kAccessDenied);

  const std::vector<TestCase<std::tuple<std::string, FileAccess>, uint16_t>> opens = {
      {{"C:\\R.TXT", FileAccess::kRead}, dos_error::kNone},
      {{"C:\\R.TXT", FileAccess::kWrite}, dos_error::kAccessDenied},
      {{"C:\\R.TXT", FileAccess::kReadWrite}, dos_error::kAccessDenied},
      {{"C:\\W.TXT", FileAccess::kReadWrite}, dos_error::kNone},
      {{"C:\\DENIED.TXT", FileAccess::kRead}, dos_error::kAccessDenied},
  };
  ExpectCases(opens, [&](const std::string& path, FileAccess access) {
    const auto opened = vm.files().OpenFile(path, access);
    if (opened.ok()) vm.files().CloseFile(opened.value);
    return opened.error;
  });
  // Creating over a file would empty it, so the read-only attribute has to be checked first; the
  // contents are compared below to show that nothing was cut before the refusal.
  EXPECT_EQ(vm.files().CreateFile("C:\\R.TXT", 0).error, dos_error::kAccessDenied);
  EXPECT_EQ(vm.files().CreateFile("C:\\DENIED.TXT", 0).error, dos_error::kAccessDenied);
  EXPECT_EQ(vm.files().CreateFile("C:\\NOPE\\NEW.TXT", 0).error, dos_error::kPathNotFound);
  vm.MakeDirectory("C:\\DIR");
  EXPECT_EQ(vm.files().CreateFile("C:\\DIR", 0).error, dos_error::kAccessDenied);
  EXPECT_EQ(vm.FileContents("C:\\R.TXT"), "read only");

  // W.TXT itself may be read and written, so the errors below come from how each handle was
  // opened. Both handles are open on the one file at the same time.
  const auto reading = vm.files().OpenFile("C:\\W.TXT", FileAccess::kRead);
  const auto writing = vm.files().OpenFile("C:\\W.TXT", FileAccess::kWrite);
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(vm.files().WriteFile(reading.value, AsBytes("x")).error, dos_error::kAccessDenied);
  EXPECT_EQ(vm.files().TruncateFile(reading.value), dos_error::kAccessDenied);
  EXPECT_EQ(vm.files().ReadFile(writing.value, buffer).error, dos_error::kAccessDenied);
  EXPECT_EQ(vm.FileContents("C:\\W.TXT"), "writable");

  vm.SetOpenError("C:\\DENIED.TXT", dos_error::kNone);
  EXPECT_TRUE(vm.files().OpenFile("C:\\DENIED.TXT", FileAccess::kRead).ok());
}

TEST(VirtualFile, HandsOutAtMostTwentyHandlesLowestFirst) {
  VirtualMachine vm;
  vm.PutFile("C:\\F", "");
  std::vector<FileHandle> handles;
  for (int i = 0; i < 20; ++i) {
    const auto opened = vm.files().OpenFile("C:\\F", FileAccess::kRead);
    ASSERT_TRUE(opened.ok()) << i;
    handles.push_back(opened.value);
  }
  EXPECT_EQ(vm.files().OpenFile("C:\\F", FileAccess::kRead).error, dos_error::kTooManyOpenFiles);
  // CreateFile must find a free handle before it touches the directory; otherwise the failed call
  // would leave an empty G behind.
  EXPECT_EQ(vm.files().CreateFile("C:\\G", 0).error, dos_error::kTooManyOpenFiles);
  EXPECT_FALSE(vm.Exists("C:\\G"));
  EXPECT_EQ(vm.open_files(), 20u);
  vm.files().CloseFile(handles[3]);
  // At this point handles[3] is the only free one, so the next open has to give the same number
  // again.
  EXPECT_EQ(vm.files().OpenFile("C:\\F", FileAccess::kRead).value, handles[3]);
}

TEST(VirtualFile, ASparseFileIsLongerThanItsStoredBytes) {
  VirtualMachine vm;
  vm.PutFile("C:\\BIG.ZIP", "PK");
  // The length is 5 GiB and one byte, which does not fit in 32 bits; cut to 32 bits it would read
  // as 1 GiB and one byte. The uint64_t operand keeps the shift from overflowing an int.
  vm.SetFileLength("C:\\BIG.ZIP", (uint64_t{5} << 30) + 1);
  const FileHandle handle = vm.files().OpenFile("C:\\BIG.ZIP", FileAccess::kReadWrite).value;
  EXPECT_EQ(vm.files().FileSize(handle).value, (uint64_t{5} << 30) + 1);
  // A seek reaches no further than DOS's 4 GiB.
  EXPECT_FALSE(vm.files().SeekFile(handle, 0, SeekOrigin::kEnd).ok());
  std::array<uint8_t, 4> buffer{};
  // The refused seek left the position at the start, so the read begins with the two stored bytes.
  EXPECT_EQ(vm.files().ReadFile(handle, buffer).value, 4u);
  EXPECT_THAT(buffer, ElementsAre('P', 'K', 0, 0));  // the hole reads as zeros
  // Writing into the hole stores the bytes up to it; cutting ends the file where it says.
  ASSERT_TRUE(vm.files().SeekFile(handle, 6, SeekOrigin::kStart).ok());
  EXPECT_EQ(vm.files().WriteFile(handle, AsBytes("ab")).value, 2u);
  // FileContents gives the stored bytes only: two from the start, four zeros up to position 6 and
  // the two just written. The length of the file is a separate number and does not change.
  EXPECT_EQ(vm.FileContents("C:\\BIG.ZIP"), Bytes("PK\0\0\0\0ab", 8));
  EXPECT_EQ(vm.files().FileSize(handle).value, (uint64_t{5} << 30) + 1);
  // Position 100 lies past the eight stored bytes but inside the length, so the cut shortens the
  // file to 100. The end is then within reach of a seek again.
  ASSERT_TRUE(vm.files().SeekFile(handle, 100, SeekOrigin::kStart).ok());
  EXPECT_EQ(vm.files().TruncateFile(handle), dos_error::kNone);
  EXPECT_EQ(vm.files().FileSize(handle).value, 100u);
  EXPECT_EQ(vm.files().SeekFile(handle, 0, SeekOrigin::kEnd).value, 100u);
  // Stored over, it is as long as what was put.
  vm.PutFile("C:\\BIG.ZIP", "new");
  // The handle was opened before the file was stored over and still sees the new length: it refers
  // to the file itself, not to its state when opened.
  EXPECT_EQ(vm.files().FileSize(handle).value, 3u);
  EXPECT_EQ(vm.files().FileSize(handle + 1).error, dos_error::kInvalidHandle);
}

TEST(VirtualSearch, MarksADirectoryOnAnotherFileSystem) {
  VirtualMachine vm;
  // MNT is made along with USB.
  vm.MakeDirectory("C:\\MNT\\USB");
  vm.MakeDirectory("C:\\MNT\\HOME");
  // The mark shows on the entry for USB alone; its neighbour and the dot entries of MNT stay
  // unmarked.
  vm.MarkOtherFileSystem("C:\\MNT\\USB");
  std::vector<std::pair<Bytes, bool>> seen;
  SearchRecord record;
  for (uint16_t error = vm.files().FindFirst("C:\\MNT\\*.*", attribute::kDirectory, record);
       error == dos_error::kNone; error = vm.files().FindNext(record)) {
    seen.emplace_back(record.name, record.other_file_system);
  }
  EXPECT_THAT(
      seen,
      ElementsAre(std::pair<Bytes, bool>{".", false}, std::pair<Bytes, bool>{"..", false},
                  std::pair<Bytes, bool>{"USB", true}, std::pair<Bytes, bool>{"HOME", false}));
}

TEST(VirtualFile, AnOpenHandleOutlivesTheRemovedEntry) {
  VirtualMachine vm;
  vm.PutFile("C:\\F", "still here");
  const auto opened = vm.files().OpenFile("C:\\F", FileAccess::kRead);
  // Only the name goes; the contents have to live as long as a handle refers to them. The text is
  // 10 bytes long, so the read into 16 gives all of it.
  vm.RemoveEntry("C:\\F");
  std::array<uint8_t, 16> buffer{};
  EXPECT_EQ(vm.files().ReadFile(opened.value, buffer).value, 10u);
}

// --- Faults ---

TEST(VirtualFault, NotReadyDriveFailsEveryDiskOperation) {
  VirtualMachine vm;
  vm.AddDrive('A');
  vm.PutFile("A:\\F.TXT", "f");
  // Opened before the fault is set, because no open on A: succeeds afterwards and the read and
  // write below need a handle.
  const auto early = vm.files().OpenFile("A:\\F.TXT", FileAccess::kReadWrite);
  vm.SetDriveFault('A', DiskFault::kNotReady);
  SearchRecord record;
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(vm.files().ChangeDirectory("A:\\"), dos_error::kDriveNotReady);
  EXPECT_EQ(vm.files().FindFirst("A:\\*.*", 0, record), dos_error::kDriveNotReady);
  EXPECT_EQ(vm.files().OpenFile("A:\\F.TXT", FileAccess::kRead).error, dos_error::kDriveNotReady);
  // The file does not exist, yet the error is about the drive: its state is checked before the
  // name, so a drive that is not ready does not look like a missing file.
  EXPECT_EQ(vm.files().OpenFile("A:\\NONE.TXT", FileAccess::kRead).error,
            dos_error::kDriveNotReady);
  EXPECT_EQ(vm.files().CreateFile("A:\\NEW.TXT", 0).error, dos_error::kDriveNotReady);
  EXPECT_EQ(vm.files().ReadFile(early.value, buffer).error, dos_error::kDriveNotReady);
  EXPECT_EQ(vm.files().WriteFile(early.value, AsBytes("x")).error, dos_error::kDriveNotReady);
  // Other drives are not touched.
  EXPECT_EQ(vm.files().FindFirst("C:\\*.*", attribute::kAll, record), dos_error::kNoMoreFiles);

  // Once the fault is cleared, the file put there before is found again.
  vm.SetDriveFault('A', DiskFault::kNone);
  EXPECT_EQ(vm.files().FindFirst("A:\\*.*", 0, record), dos_error::kNone);
}

TEST(VirtualFault, NotReadyDuringASearchFailsFindNext) {
  VirtualMachine vm;
  vm.PutFile("C:\\A", "");
  vm.PutFile("C:\\B", "");
  SearchRecord record;
  ASSERT_EQ(vm.files().FindFirst("*", 0, record), dos_error::kNone);
  // The search began on a working drive and B is still to come, but FindNext checks the drive each
  // time and gives the drive's error, not "no more files".
  vm.SetDriveFault('C', DiskFault::kNotReady);
  EXPECT_EQ(vm.files().FindNext(record), dos_error::kDriveNotReady);
}

TEST(VirtualFault, WriteProtectedDriveRefusesEveryChangeButReads) {
  VirtualMachine vm;
  vm.PutFile("C:\\F.TXT", "keep");
  // This handle was allowed to write when it was opened. The protection set next must stop it too,
  // so the check belongs to each write and truncation and not just to the opening.
  const auto early = vm.files().OpenFile("C:\\F.TXT", FileAccess::kReadWrite);
  vm.SetDriveFault('C', DiskFault::kWriteProtected);
  EXPECT_EQ(vm.files().CreateFile("C:\\NEW.TXT", 0).error, dos_error::kWriteProtected);
  // The file exists and is not read-only, so the refusal comes from the drive. It has to come
  // before the file is emptied, which the check of the contents below confirms.
  EXPECT_EQ(vm.files().CreateFile("C:\\F.TXT", 0).error, dos_error::kWriteProtected);
  // Either access that includes writing is refused at the opening, not at the first write; opening
  // to read still works.
  EXPECT_EQ(vm.files().OpenFile("C:\\F.TXT", FileAccess::kWrite).error, dos_error::kWriteProtected);
  EXPECT_EQ(vm.files().OpenFile("C:\\F.TXT", FileAccess::kReadWrite).error,
            dos_error::kWriteProtected);
  EXPECT_EQ(vm.files().WriteFile(early.value, AsBytes("x")).error, dos_error::kWriteProtected);
  EXPECT_EQ(vm.files().TruncateFile(early.value), dos_error::kWriteProtected);
  EXPECT_EQ(vm.FileContents("C:\\F.TXT"), "keep");
  EXPECT_FALSE(vm.Exists("C:\\NEW.TXT"));

  const auto reading = vm.files().OpenFile("C:\\F.TXT", FileAccess::kRead);
  ASSERT_TRUE(reading.ok());
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(vm.files().ReadFile(reading.value, buffer).value, 4u);
  EXPECT_EQ(vm.files().ChangeDirectory("C:\\"), dos_error::kNone);
}

TEST(VirtualFault, AFullDiskGivesShortWrites) {
  VirtualMachine vm;
  vm.AddDrive('D');
  // Creating the empty file uses none of these five bytes, as the first write still gets all of
  // them.
  vm.SetFreeSpace('D', 5);
  const auto created = vm.files().CreateFile("D:\\F", 0);
  ASSERT_TRUE(created.ok());
  // Of eight bytes five are stored and counted, and the next write stores none; neither call gives
  // an error. A caller notices a full disk only by comparing the count with what it asked to
  // write.
  const auto first = vm.files().WriteFile(created.value, AsBytes("12345678"));
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(first.value, 5u);
  const auto second = vm.files().WriteFile(created.value, AsBytes("9"));
  EXPECT_TRUE(second.ok());
  EXPECT_EQ(second.value, 0u);
  EXPECT_EQ(vm.FileContents("D:\\F"), "12345");
  // Another drive still has room.
  const auto other = vm.files().CreateFile("C:\\F", 0);
  EXPECT_EQ(vm.files().WriteFile(other.value, AsBytes("12345678")).value, 8u);
}

}  // namespace
}  // namespace dkl
