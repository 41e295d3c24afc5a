#pragma once
// Child programs of the tests: started with argv (never a shell), waited for or killed by pid, and fresh
// folders of their own that the test removes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace childfx {

struct Outcome {
  bool killed = false;  // by SIGKILL
  int code = -1;        // the exit code otherwise
};

// Starts `program` with `args` (argv[0] is the program); stdout and stderr go to the files named, when
// named. -1 when it cannot start.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& outPath = {},
            const std::string& errPath = {});
Outcome Wait(pid_t pid);

// Fresh folders under the system's temporary folder, removed with the object.
class Folders {
 public:
  explicit Folders(std::string prefix) : prefix_(std::move(prefix)) {}
  ~Folders();
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;
  std::string Fresh();

 private:
  std::string prefix_;
  std::vector<std::string> made_;
};

}  // namespace childfx
