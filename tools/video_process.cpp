/*
 * Runs a child process with its standard streams on pipes, and lets an interrupt stop both
 * children and a running Lua script. Start spawns and registers the child and begins a thread that
 * collects its stderr; the caller then uses the pipes, and Wait reaps the child and joins that
 * thread. ErrorLine reads the collected text without a lock, so it belongs after Wait.
 */
#include "tools/video_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tools/signals.h"

extern "C" {
#include <lauxlib.h>
}

extern char** environ;

namespace kessrond_tool {
namespace {

// Shared with the signal handler, hence atomic; null while no script is to be interrupted.
std::atomic<lua_State*> runningLua{nullptr};

void StopScript(lua_State* L, lua_Debug*) {
  // The hook goes first so that it doesn't fire again while the error unwinds; luaL_error does not
  // return.
  lua_sethook(L, nullptr, 0, 0);
  luaL_error(L, "interrupted");
}

// As the stand-alone interpreter does: a hook is the one thing that may be
// set on a running state from a signal handler.
void StopLua() {
  if (lua_State* L = runningLua.load())
    lua_sethook(L, StopScript, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

void CloseFd(int& fd) {
  // Resetting to -1 makes a second close harmless, which closeAll and the destructor depend on.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

void InstallInterruptHandlers() { kessrond_tool::InstallInterruptHandlers(StopLua); }

void BlockInterrupts() { BlockTerminatingSignals(); }

void InterruptLua(lua_State* L) {
  // Store before the test: an interrupt that came earlier found no state and is caught by
  // Interrupted(), while a later one finds L itself. Passing null ends the registration.
  runningLua.store(L);
  if (L && Interrupted()) StopLua();
}

ChildProcess::~ChildProcess() {
  // Both pipes close before the wait, so a child blocked reading its input or writing its output
  // gets end of file or a broken pipe instead of holding up Wait.
  CloseIn();
  CloseOut();
  if (pid_ > 0) {
    Stop();
    Wait();
  }
  if (errorReader_.joinable()) errorReader_.join();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool pipeIn, bool pipeOut,
                         std::string& error, int stdoutFd) {
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  // Close-on-exec keeps these ends out of other children. A second child holding a copy of this
  // one's stdin writer would keep end of file from ever arriving. The dup2 actions below make
  // copies without the flag.
  if ((pipeIn && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
      (pipeOut && ::pipe2(outPipe, O_CLOEXEC) != 0) || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    closeAll();
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeIn)
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (pipeOut)
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  else if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // The child starts with the usual signal dispositions and nothing blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so they are reset explicitly.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the spawn call; the list must end with a null.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Block the interrupt handler between the start and the bookkeeping, so
  // that it never misses a child.
  sigset_t previous;
  BlockTerminatingSignals(&previous);
  pid_t pid = -1;
  // posix_spawnp returns the error number rather than setting errno, so `rc` is what the messages
  // below use.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  if (rc == 0) slot_ = RegisterChild(pid);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    error = rc == ENOENT ? "cannot run " + argv[0] + ": it is not installed (Debian package ffmpeg)"
                         : "cannot run " + argv[0] + ": " + std::strerror(rc);
    closeAll();
    return false;
  }
  pid_ = pid;
  // The parent must drop the child's ends. While it held a writer of stdout or stderr, ReadAll and
  // the error thread would never see end of file.
  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  // Frames are megabytes: larger pipes mean fewer switches between the
  // processes (a failure only leaves the default size).
  for (int fd : {in_, out_})
    if (fd >= 0) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  const int errFd = errPipe[0];
  // Draining stderr all the time keeps a talkative child from blocking on a full pipe. Signals are
  // blocked here so that they go to another thread.
  errorReader_ = std::thread([this, errFd] {
    BlockInterrupts();
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(errFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Text past the limit is still read but dropped. The size is tested before appending, so the
      // total can pass 65536 by up to 4095 bytes.
      if (errorText_.size() < 65536) errorText_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(errFd);
  });
  // An interrupt that came before the child was known stops it now.
  if (Interrupted()) Stop();
  return true;
}

void ChildProcess::CloseIn() { CloseFd(in_); }
void ChildProcess::CloseOut() { CloseFd(out_); }

void ChildProcess::Stop() {
  // Only asks the child to end; Wait must still reap it. The test matters because kill with -1
  // would signal every process this one may signal.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

// Can be called again: once the child is reaped, pid_ is -1 and the saved status is returned. An
// exit code is passed through, and death by a signal gives 128 plus its number, so SIGTERM (15)
// gives 143.
int ChildProcess::Wait() {
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    UnregisterChild(slot_);
    slot_ = -1;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (errorReader_.joinable()) errorReader_.join();
  return status_;
}

// Appends to `text` until the child closes its stdout; on a read error, what arrived so far stays
// in `text`.
bool ChildProcess::ReadAll(std::string& text) {
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Returns the first line that still has text after cleaning, or "" if there is none. Splitting at
// either '\r' or '\n' turns "\r\n" into an extra empty line, which is skipped.
std::string ChildProcess::ErrorLine() const {
  std::size_t start = 0;
  while (start < errorText_.size()) {
    std::size_t end = errorText_.find_first_of("\r\n", start);
    if (end == std::string::npos) end = errorText_.size();
    std::string line = errorText_.substr(start, end - start);
    start = end + 1;
    // "[mp4 @ 0x55d0c0a8b2c0] message" -> "message"
    if (!line.empty() && line[0] == '[') {
      const std::size_t close = line.find("] ");
      if (close != std::string::npos) line.erase(0, close + 2);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (!line.empty()) return line;
  }
  return "";
}

}  // namespace kessrond_tool
