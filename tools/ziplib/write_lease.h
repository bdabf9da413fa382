// Leases (fcntl F_SETLEASE) that keep other programs' writes apart from an edit in place. A
// program that copies over an archive or adds to it (cp, an archiver run by hand) opens it,
// writes and closes it without any lock; had it written during an edit of the tail, the edit's
// later steps would have cut or overwritten what it wrote. While the edit holds a write lease on
// the archive's one descriptor, such a program's open waits (the kernel tells the lease holder,
// which ends its edit and then lets go; after /proc/sys/fs/lease-break-time, 45 s by default, the
// kernel lets go for it); readers that open meanwhile wait too, for milliseconds. A lease is
// granted only to the file's owner or a process with CAP_LEASE (root): as root on any file, as a
// user on their own. What it cannot cover: a writer that opened the file before the edit and
// writes during it. That one is found where leases are to be had (a read lease is refused while
// anyone has the file open for writing), and the edit is not made, nor a copy, whose rename would
// leave what it writes with the old file.
#pragma once

namespace dkl::tools {

enum class WritersFound {
  kNone,        // no one has the file open for writing
  kWriterOpen,  // some program has it open for writing
  kNoLeases,    // leases are not to be had here (not the file's owner, a file system without)
};

// Whether a program has the file open for writing, asked on `read_only_fd`, the caller's one
// descriptor of the file, open for reading only.
WritersFound FindWriters(int read_only_fd);

// A write lease on `fd`, the caller's one descriptor of the file, held until Release or the end of
// the object. Not held where others have the file open (readers, who lose nothing by the edit)
// or leases are not to be had.
class WriteLease {
 public:
  static WriteLease Take(int fd);

  WriteLease() = default;  // none held
  WriteLease(WriteLease&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  WriteLease& operator=(WriteLease&&) = delete;
  ~WriteLease() { Release(); }

  bool held() const { return fd_ >= 0; }
  // Lets programs waiting to open the file go on.
  void Release();

 private:
  explicit WriteLease(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace dkl::tools
