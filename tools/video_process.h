// Child processes for the video command: programs started from an argument
// vector (never through a shell), with pipes to their standard streams, and
// the interrupt handling that stops them.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

#include "tools/signals.h"

extern "C" {
#include <lua.h>
}

namespace kessrond_tool {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // stops a child that still runs and reaps it

  // Starts argv[0], looked up on PATH. Its standard input and output are
  // pipes when asked for (write to in(), read from out()), otherwise
  // /dev/null (or `stdoutFd` for its output, when one is given); its
  // standard error is kept for ErrorLine(). False with one line in `error`
  // (naming the program) when it cannot be started.
  [[nodiscard]] bool Start(const std::vector<std::string>& argv, bool pipeIn, bool pipeOut,
                           std::string& error, int stdoutFd = -1);
  int in() const { return in_; }
  int out() const { return out_; }
  void CloseIn();
  void CloseOut();
  // Asks the child to stop (SIGTERM); Wait still has to reap it.
  void Stop();
  // The exit status as the shell shows it (128 + signal when killed).
  int Wait();
  // The first line of its standard error that says what went wrong, without
  // ffmpeg's "[component @ 0x...]" prefix; empty when it said nothing.
  std::string ErrorLine() const;
  // Everything it read from its standard output, for short-lived queries.
  [[nodiscard]] bool ReadAll(std::string& text);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int slot_ = -1;
  std::thread errorReader_;
  std::string errorText_;
  int status_ = -1;
};

// The signals that ask the tool to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// ...) stop the children and a running script and mark the run as
// interrupted (signals.h), and the caller cleans up; SIGPIPE is ignored,
// so a child that dies shows as a failed write. Idempotent.
void InstallInterruptHandlers();
// Keeps those signals away from the calling thread, so that their handler
// runs on the thread that runs Lua; for worker threads.
void BlockInterrupts();
// A script running in `L` (null: none) stops with the error "interrupted"
// at its next call or instruction count once a signal came.
void InterruptLua(lua_State* L);

}  // namespace kessrond_tool
