// Child processes started by fork and exec, tied to their parent, waited for with an eye on interrupts.
#include "lib/files/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "lib/files/interrupt.h"

extern char** environ;

namespace tool {

unsigned UsableCores() {
  // A test of the pools a large machine would start sets the count outright.
  if (const char* forced = std::getenv("INTRO_TOOL_CORES")) {
    char* end = nullptr;
    const long n = std::strtol(forced, &end, 10);
    if (end != forced && *end == '\0' && n >= 1 && n <= 1024) return static_cast<unsigned>(n);
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}
namespace {

// The executable that execvp would run for name: name itself when it holds a slash, else the
// first match along PATH (execvp's default where PATH is unset). Empty when there is none.
std::string FindProgram(const std::string& name) {
  const auto runnable = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir.assign(1, '.');
    const std::string candidate = dir + "/" + name;
    if (runnable(candidate)) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// In the child: from onto target, which keeps it across exec.
void Place(int from, int target, int openFlags) {
  if (from < 0) {
    const int null = open("/dev/null", openFlags);
    if (null >= 0 && null != target) {
      dup2(null, target);
      close(null);
    }
  } else if (from == target) {
    fcntl(target, F_SETFD, 0);
  } else {
    dup2(from, target);
  }
}

}  // namespace

void DieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
}

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams,
                   std::string& error, bool& notFound) {
  notFound = false;
  const std::string path = FindProgram(program);
  if (path.empty()) {
    notFound = true;
    error = "not found";
    return -1;
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child tells an exec that failed through this pipe; one that worked closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    // Only calls that are safe between fork and exec from here on.
    DieWithParent(parent);
    setpgid(0, 0);
    // The tool ignores SIGPIPE for its own pipes; the child starts with the default.
    signal(SIGPIPE, SIG_DFL);
    Place(streams.input, 0, O_RDONLY);
    Place(streams.output, 1, O_WRONLY);
    Place(streams.error, 2, O_WRONLY);
    execve(path.c_str(), argv.data(), environ);
    const int why = errno;
    [[maybe_unused]] const ssize_t n = write(report[1], &why, sizeof why);
    _exit(127);
  }
  close(report[1]);
  int why = 0;
  ssize_t n;
  while ((n = read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof why)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = std::strerror(why);
    return -1;
  }
  return pid;
}

bool WaitProgram(pid_t pid, int& status) {
  // A Ctrl+C on the terminal does not reach the child (a process group of its own), so the
  // wait looks for it every few milliseconds rather than blocking until the child ends.
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) {
      status = 127 << 8;  // gone without a status of its own: a failure
      return true;
    }
    if (Interrupted()) {
      KillProgram(pid);
      return false;
    }
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
}

void KillProgram(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace tool
