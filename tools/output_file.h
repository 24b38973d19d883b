// Writing a file so that nothing the user had is ever harmed.
//
// Open() looks at the target before any work is done and chooses how to
// write it:
// - a regular file with one name, or a name that is free: a temporary file
//   in the same directory, renamed over the target by Commit(); it gets the
//   old file's mode (and owner, where the system allows), or the usual
//   permissions for a new file. A failure before Commit() leaves the old
//   file as it was.
// - a regular file with several names (hard links), or one in a directory
//   where no temporary file can be made: the new contents are written to a
//   temporary file first and copied over the old file's contents by
//   Commit(), so every name sees the new picture and the file keeps its
//   identity, mode and owner; the space is reserved before the old bytes
//   are touched.
// - anything that is not a regular file (a device such as /dev/null, a
//   FIFO, a terminal, "-" for standard output): written straight through,
//   never replaced.
// A symbolic link is followed to what it names: the link stays a link.
// Temporary files are removed when the object is destroyed without
// Commit(), and when a signal ends the process (signals.h).
#pragma once

#include <cstddef>
#include <string>

namespace kessrond_tool {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Abort(); }

  // Prepares writing `path` ("-": standard output). False with one line in
  // `error` naming the file when it cannot be written (missing directory,
  // a directory, no permission).
  [[nodiscard]] bool Open(const std::string& path, std::string& error);

  // Where the bytes go until Commit(): a descriptor open for writing, and
  // the name of the same place for a child process that opens files by
  // name (the temporary file, or the device or FIFO itself).
  int fd() const { return fd_; }
  const std::string& WorkPath() const { return workPath_; }
  // The name the user gave.
  const std::string& path() const { return path_; }
  // True when the bytes go straight to a device, FIFO or standard output.
  bool IsStream() const { return mode_ == Mode::kStream; }

  // Puts the written bytes in place; false with one line in `error` (the
  // old file is then untouched unless the final copy into a hard-linked
  // file failed half-way, which the reserved space makes unlikely).
  [[nodiscard]] bool Commit(std::string& error);
  // Drops what was written (nothing can be taken back from a stream).
  void Abort();

 private:
  enum class Mode { kNone, kReplace, kOverwrite, kStream };
  void Reset();
  // Open's ways of writing: standard output; a device, FIFO or a
  // descriptor's name, written in place (`truncate`: a regular file behind
  // it starts empty); a temporary file for a regular file's name
  // (`linked`: one with several names, whose contents are written over).
  [[nodiscard]] bool OpenStandardOutput(std::string& error);
  [[nodiscard]] bool OpenStream(const std::string& name, bool truncate, std::string& error);
  [[nodiscard]] bool OpenTemporary(const std::string& dir, const std::string& base, bool exists,
                                   bool linked, std::string& error);

  std::string path_;      // as given
  std::string target_;    // the file written (symbolic links followed)
  std::string workPath_;  // the temporary file or the stream's name
  int fd_ = -1;
  int slot_ = -1;  // its entry among the files removed on a signal
  bool ownsFd_ = false;
  Mode mode_ = Mode::kNone;
};

// True when `path` names something written as a stream rather than a
// file: "-", a descriptor's name (/dev/stdout), or an existing device, FIFO
// or socket.
bool NamesStream(const std::string& path);

// Writes all `size` bytes to `fd`, again after an interrupted write; false
// on an error or a write that takes no byte.
[[nodiscard]] bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace kessrond_tool
