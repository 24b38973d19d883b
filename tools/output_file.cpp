#include "tools/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/paths.h"
#include "tools/signals.h"

namespace kessrond_tool {
namespace {

std::string Quote(const std::string& path) { return "'" + path + "'"; }

std::string CannotWrite(const std::string& path, const std::string& why) {
  return "cannot write " + Quote(path) + ": " + why;
}

// Names of open descriptors (/dev/stdout, /dev/fd/1, /proc/self/fd/1): the
// links behind them may name a pipe, which is no file, or a file the shell
// has open, so they are written as they stand, like a redirection.
bool NamesDescriptor(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/stderr" || path.compare(0, 8, "/dev/fd/") == 0 ||
         (path.compare(0, 6, "/proc/") == 0 && path.find("/fd/") != std::string::npos);
}

// Follows symbolic links (a dangling one names the file to be created);
// false with errno set on a loop.
bool FollowLinks(const std::string& path, std::string& target) {
  namespace fs = std::filesystem;
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return true;
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) {
      errno = ec.value();
      return false;
    }
    target = link.is_absolute() ? link.string() : DirName(target) + "/" + link.string();
  }
  errno = ELOOP;
  return false;
}

// A new private file next to `dir/base`; -1 with errno set on failure. Its
// name keeps within the longest the directory takes: a long base is cut,
// so that any name the target may have can be written.
int MakeTemporary(const std::string& dir, const std::string& base, std::string& name) {
  const char suffix[] = ".tmp-XXXXXX";
  const long most = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::size_t limit = most > 0 ? static_cast<std::size_t>(most) : 255;
  const std::size_t room = limit > sizeof suffix ? limit - sizeof suffix : 0;  // "." and suffix
  name = dir + "/." + base.substr(0, room) + suffix;
  return ::mkostemp(&name[0], O_CLOEXEC);
}

// Copies all of `from` over the start of `to` and cuts `to` to that size.
bool CopyOver(int from, int to, std::string& why) {
  struct stat st;
  if (::fstat(from, &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  const off_t size = st.st_size;
  // Reserve the space first, so a full disk is found before the old bytes
  // are touched (file systems without the call just go on).
  const int reserved = size > 0 ? ::posix_fallocate(to, 0, size) : 0;
  if (reserved == ENOSPC || reserved == EDQUOT || reserved == EFBIG) {
    why = std::strerror(reserved);
    return false;
  }
  if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(to, 0, SEEK_SET) != 0) {
    why = std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !WriteAll(to, buffer.data(), static_cast<std::size_t>(n)))) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
  }
  if (::ftruncate(to, size) != 0 || ::fsync(to) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool NamesStream(const std::string& path) {
  struct stat st;
  return path == "-" || NamesDescriptor(path) ||
         (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

namespace {

// The place of a file to be made: a directory to make it in, or a file
// there the user may write; false with the message.
bool CheckPlace(const std::string& path, const std::string& target, const std::string& dir,
                bool exists, std::string& error) {
  if (exists) {
    // Replacing a file the user may not write would go round its
    // permissions; a plain redirection fails there too.
    if (::access(target.c_str(), W_OK) == 0) return true;
    error = CannotWrite(path, std::strerror(errno));
    return false;
  }
  struct stat ds;
  if (::stat(dir.c_str(), &ds) != 0) {
    error = CannotWrite(path, std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(ds.st_mode)) {
    error = CannotWrite(path, std::strerror(ENOTDIR));
    return false;
  }
  return true;
}

// A replacement gets the old file's mode, and its owner where allowed
// (set-id bits only when the owner is kept); a new file the usual mode.
void GiveMode(int fd, const struct stat* old) {
  if (old) {
    const bool owner = ::fchown(fd, old->st_uid, old->st_gid) == 0 ||
                       (old->st_uid == ::geteuid() && ::fchown(fd, -1, old->st_gid) == 0);
    ::fchmod(fd, old->st_mode & (owner ? 07777 : 0777));
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
}

}  // namespace

bool OutputFile::Open(const std::string& path, std::string& error) {
  Abort();
  InstallCleanupHandlers();
  path_ = path;
  if (path.empty()) {
    error = "cannot write '': no file name";
    return false;
  }
  if (path == "-") return OpenStandardOutput(error);
  // A file behind a descriptor's name starts empty, as after "> file".
  if (NamesDescriptor(path)) return OpenStream(path, true, error);
  if (!FollowLinks(path, target_)) {
    error = CannotWrite(path, std::strerror(errno));
    return false;
  }
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    error = CannotWrite(path, std::strerror(errno));
    return false;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    error = CannotWrite(path, "it is a directory");
    return false;
  }
  // A device, FIFO or terminal: written in place, never replaced.
  if (exists && !S_ISREG(st.st_mode)) return OpenStream(target_, false, error);
  const std::string dir = DirName(target_), base = BaseName(target_);
  if (base.empty() || base == "." || base == "..") {
    error = CannotWrite(path, "no file name");
    return false;
  }
  if (!CheckPlace(path, target_, dir, exists, error) ||
      !OpenTemporary(dir, base, exists, exists && st.st_nlink > 1, error))
    return false;
  if (mode_ == Mode::kReplace) GiveMode(fd_, exists ? &st : nullptr);
  return true;
}

bool OutputFile::OpenStandardOutput(std::string& error) {
  if (::isatty(STDOUT_FILENO) == 1) {
    error = "cannot write '-': standard output is a terminal (redirect it or name a file)";
    return false;
  }
  fd_ = STDOUT_FILENO;
  workPath_ = "/dev/stdout";
  mode_ = Mode::kStream;
  return true;
}

bool OutputFile::OpenStream(const std::string& name, bool truncate, std::string& error) {
  fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 ||
      (truncate && (::fstat(fd_, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0)))) {
    error = CannotWrite(path_, std::strerror(errno));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  ownsFd_ = true;
  workPath_ = name;
  mode_ = Mode::kStream;
  return true;
}

bool OutputFile::OpenTemporary(const std::string& dir, const std::string& base, bool exists,
                               bool linked, std::string& error) {
  mode_ = linked ? Mode::kOverwrite : Mode::kReplace;
  fd_ = MakeTemporary(dir, base, workPath_);
  if (fd_ < 0 && exists && (errno == EACCES || errno == EPERM)) {
    // A writable file in a directory we may not add to: write its bytes
    // over it, by way of a temporary file elsewhere.
    const char* tmp = std::getenv("TMPDIR");
    fd_ = MakeTemporary(tmp && *tmp ? tmp : "/tmp", "kessrond-" + base, workPath_);
    mode_ = Mode::kOverwrite;
  }
  if (fd_ < 0) {
    error = CannotWrite(path_, std::strerror(errno));
    mode_ = Mode::kNone;
    return false;
  }
  ownsFd_ = true;
  slot_ = RegisterTemporary(workPath_);
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (mode_ == Mode::kNone) {
    error = CannotWrite(path_, "nothing was written");
    return false;
  }
  bool ok = true;
  std::string why;
  if (mode_ == Mode::kStream) {
    if (ownsFd_ && ::close(fd_) != 0 && errno != EINTR) {
      ok = false;
      why = std::strerror(errno);
    }
    ownsFd_ = false;
  } else if (mode_ == Mode::kReplace) {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      ok = false;
      why = std::strerror(errno);
    }
    ownsFd_ = false;
    if (ok && ::rename(workPath_.c_str(), target_.c_str()) != 0) {
      ok = false;
      why = std::strerror(errno);
    }
  } else {
    const int to = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (to < 0) {
      ok = false;
      why = std::strerror(errno);
    } else {
      // A signal waits until the copy is whole.
      sigset_t old;
      BlockTerminatingSignals(&old);
      ok = CopyOver(fd_, to, why);
      if (::close(to) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
      }
      ::unlink(workPath_.c_str());
      UnregisterTemporary(slot_);
      slot_ = -1;
      ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
  }
  if (!ok) {
    error = CannotWrite(path_, why);
    Abort();
    return false;
  }
  UnregisterTemporary(slot_);
  slot_ = -1;
  if (ownsFd_) ::close(fd_);
  Reset();
  return true;
}

void OutputFile::Abort() {
  if (mode_ == Mode::kNone) return;
  if (ownsFd_) ::close(fd_);
  if (mode_ != Mode::kStream) ::unlink(workPath_.c_str());
  UnregisterTemporary(slot_);
  Reset();
}

void OutputFile::Reset() {
  fd_ = -1;
  slot_ = -1;
  ownsFd_ = false;
  mode_ = Mode::kNone;
  workPath_.clear();
}

}  // namespace kessrond_tool
