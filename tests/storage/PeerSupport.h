// Running storage_peer from a test: to its end with its output captured, or
// in the background to be read line by line and killed; as the test's own
// user or as another Unix user (through setpriv, which only root may use).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace qdb::test {

// A Unix user other than the one running the tests (user and group numbers).
struct OtherUser {
  uid_t uid;
  gid_t gid;
};

// Two users for tests about files of several users: "nobody" (reading other
// users' files) and a number with no account (owning files). Neither needs
// to exist in the user database: setpriv runs a program under any number.
inline const OtherUser kOwner{40123, 40123};
inline const OtherUser kReader{65534, 65534};

// Why this test run cannot act as other users (empty when it can): that
// needs root and the setpriv program.
inline std::string WhyNoOtherUsers() {
  if (::geteuid() != 0) return "acting as other Unix users needs root (the tests run as user " +
                               std::to_string(::geteuid()) + ")";
  for (const char* place : {"/usr/bin/setpriv", "/bin/setpriv"})
    if (::access(place, X_OK) == 0) return {};
  return "the setpriv program (util-linux) is not installed";
}

// A copy of storage_peer that every user can run: the build folder may sit
// where other users cannot reach it.
inline const std::string& PeerProgram() {
  static TempDir folder("qdb-peer");
  static const std::string program = [] {
    const std::string copy = folder.File("storage_peer");
    std::filesystem::copy_file(QDB_STORAGE_PEER, copy);
    ::chmod(folder.Path().c_str(), 0755);
    ::chmod(copy.c_str(), 0755);
    return copy;
  }();
  return program;
}

class PeerProcess {
 public:
  // Starts storage_peer with the arguments, as `user` when given.
  explicit PeerProcess(const std::vector<std::string>& args, const OtherUser* user = nullptr) {
    std::vector<std::string> argv;
    if (user) {
      argv = {"setpriv", "--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
              "--clear-groups", "--"};
    }
    argv.push_back(user ? PeerProgram() : std::string(QDB_STORAGE_PEER));
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // Another user may not be able to read the leak checker's suppression
    // file, and the peer needs none.
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
      if (!user || std::strncmp(*entry, "LSAN_OPTIONS=", 13) != 0) environment.push_back(*entry);
    environment.push_back(nullptr);

    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    for (const int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const int spawned = user ? ::posix_spawnp(&pid_, "setpriv", &actions, nullptr, pointers.data(), environment.data())
                             : ::posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error(std::string("cannot start storage_peer: ") + std::strerror(spawned));
    }
  }
  ~PeerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(out_);
    ::close(err_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next complete line of standard output; empty once the output ended.
  std::string ReadLine() {
    for (;;) {
      const auto end = text_.find('\n');
      if (end != std::string::npos) {
        std::string line = text_.substr(0, end);
        text_.erase(0, end + 1);
        return line;
      }
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return {};
      text_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void Kill() { ::kill(pid_, SIGKILL); }
  pid_t Pid() const { return pid_; }

  // Waits for the end: the exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Everything it printed on standard output (after what ReadLine took) and
  // on its error stream, once it ended.
  std::string RestOfOutput() { return text_ + Drain(out_); }
  std::string Errors() { return Drain(err_); }

 private:
  static std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string text_;
};

// What a peer that ran to its end printed.
struct PeerRun {
  int status = -1;
  std::string out, err;
  // The value of the first "name=value" line, or "<none>".
  std::string Value(const std::string& name) const {
    const std::string mark = name + "=";
    std::size_t start = 0;
    while (start < out.size()) {
      auto end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      if (out.compare(start, mark.size(), mark) == 0) return out.substr(start + mark.size(), end - start - mark.size());
      start = end + 1;
    }
    return "<none>";
  }
  bool Printed(const std::string& line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
};

// Runs storage_peer to its end. The error stream is read after the output
// ended: peers write little to it.
inline PeerRun RunPeer(const std::vector<std::string>& args, const OtherUser* user = nullptr) {
  PeerProcess peer(args, user);
  PeerRun run;
  run.out = peer.RestOfOutput();
  run.err = peer.Errors();
  run.status = peer.Wait();
  return run;
}

// Why the tests cannot run storage_peer as `user` (empty when they can): no
// root or setpriv, or a temporary folder the user cannot run programs from.
inline std::string WhyNoPeerAs(const OtherUser& user) {
  std::string why = WhyNoOtherUsers();
  if (!why.empty()) return why;
  const PeerRun probe = RunPeer({"usage"}, &user);
  // Without a command it answers with its usage and status 2.
  if (probe.status != 2 || probe.err.find("usage:") == std::string::npos)
    return "user " + std::to_string(user.uid) + " cannot run " + PeerProgram() + " (status " +
           std::to_string(probe.status) + "): " + probe.err;
  return {};
}

}  // namespace qdb::test
