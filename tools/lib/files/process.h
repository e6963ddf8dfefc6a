// The tools' child processes: each dies with the process that started it, however that ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tool {

// The cores this process may run on (taskset, a container's share), not all the machine's; at
// least one. INTRO_TOOL_CORES (1 to 1024) stands in for them, so that a test can start the
// pools of a larger machine.
unsigned UsableCores();

// Called in a child just forked, with the pid of its parent from before the fork: the kernel
// kills the child (SIGKILL) when the parent ends, even by SIGKILL; a parent already gone ends
// the child here.
void DieWithParent(pid_t parent);

// Where a child's standard streams go: a descriptor of ours, or -1 for /dev/null.
struct ChildStreams {
  int input = -1;
  int output = -1;
  int error = -1;
};

// Starts program (a name looked up on PATH, or a path) with args (args[0] is its name) and
// streams, in a process group of its own, so that a Ctrl+C on the terminal reaches the tool
// alone, which stops it; tied to this process by DieWithParent. The pid, or -1 and error;
// notFound tells a program that is not installed from one that would not start.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams,
                   std::string& error, bool& notFound);

// Waits for pid to end and gives its wait status. Should an interrupt come first (interrupt.h)
// the child is killed and reaped, and the result is false.
bool WaitProgram(pid_t pid, int& status);

// Kills pid at once and reaps it.
void KillProgram(pid_t pid);

}  // namespace tool
