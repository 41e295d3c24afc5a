/*
 * Runs child programs for tests and cleans up their folders. Spawn starts a process with optional
 * output files, Wait reaps it and reports how it ended, and Folders removes the directories it
 * handed out.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "host/files.h"

extern char** environ;

namespace childfx {

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath) {
  // argv needs writable, null-terminated strings, so copies are made that outlive the spawn call.
  std::vector<std::string> copy = args;
  std::string name = program;
  std::vector<char*> argv{name.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty path leaves the child on the parent's stream.
  if (!outPath.empty()) posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!errPath.empty()) posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

Outcome Wait(pid_t pid) {
  int status = 0;
  Outcome out;
  if (waitpid(pid, &status, 0) != pid) return out;
  // Only SIGKILL counts as killed; after another signal, code keeps its default.
  if (WIFSIGNALED(status)) out.killed = WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  return out;
}

Folders::~Folders() {
  for (const auto& d : made_) {
    // The error code overload keeps removal failures from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
  }
}

std::string Folders::Fresh() {
  made_.push_back(host::FreshTempDir(prefix_));
  return made_.back();
}

}  // namespace childfx
