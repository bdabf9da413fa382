#include "platform/hostfs/dos_errno.h"

#include <cerrno>

#include "platform/dos_types.h"

namespace dkl {

namespace {

constexpr uint16_t kInvalidFunction = 1;

}  // namespace

bool IsNotThereErrno(int host_errno) {
  return host_errno == ENOENT || host_errno == ENOTDIR || host_errno == ENAMETOOLONG;
}

uint16_t DosErrorFromErrno(int host_errno) {
  switch (host_errno) {
    case 0:
      return dos_error::kNone;
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kNotEnoughMemory;
    case EINVAL:
      return kInvalidFunction;
    case EROFS:
      return dos_error::kWriteProtected;
    // The mount's device or server has gone away.
    case EIO:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ENOTCONN:
      return dos_error::kDriveNotReady;
    // EACCES, EPERM, EISDIR, ETXTBSY, EEXIST, and a directory that cannot take another entry
    // (ENOSPC when creating) are all "access denied" to DOS.
    default:
      return dos_error::kAccessDenied;
  }
}

}  // namespace dkl
