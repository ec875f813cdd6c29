// The fixture of xdb's tests: runs the built xdb program as a child process
// in a temporary folder and collects its exit status and output.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace xdbtest {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline Strings Lines(const std::string& text) {
  Strings lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class XdbTool : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Runs xdb with the arguments; its output goes through files in the folder.
  // With `uid`, xdb runs as that user (and group), through setpriv. With
  // `input`, that file is xdb's standard input.
  Outcome Run(const Strings& args, int uid = -1, const std::string& input = "") {
    const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Strings words;
    if (uid >= 0)
      words = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups", "--",
               SharedProgram()};
    else
      words = {XDB_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Another user may not be able to read the leak checker's suppression
    // file, and xdb needs none.
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
      if (uid < 0 || std::string_view(*entry).rfind("LSAN_OPTIONS=", 0) != 0) environment.push_back(*entry);
    environment.push_back(nullptr);
    pid_t pid = 0;
    int spawned = uid >= 0 ? posix_spawnp(&pid, "setpriv", &actions, nullptr, argv.data(), environment.data())
                           : posix_spawn(&pid, XDB_PROGRAM, &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (spawned != 0) return outcome;
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = dir_.Read("stdout.txt");
    outcome.err = dir_.Read("stderr.txt");
    return outcome;
  }

  // The sample table, created once per test.
  std::string Sample() {
    std::string path = Path("SystemMenu.XDB");
    Outcome made = Run({"sample", path});
    EXPECT_EQ(made.status, 0) << made.err;
    return path;
  }

  // A copy of xdb that every user can run: the build folder may sit where
  // other users cannot reach it.
  static const std::string& SharedProgram() {
    static qdb::test::TempDir folder("xdb-program");
    static const std::string program = [] {
      const std::string copy = folder.File("xdb");
      fs::copy_file(XDB_PROGRAM, copy);
      ::chmod(folder.Path().c_str(), 0755);
      ::chmod(copy.c_str(), 0755);
      return copy;
    }();
    return program;
  }

  qdb::test::TempDir dir_{"xdb-test"};
};

}  // namespace xdbtest
