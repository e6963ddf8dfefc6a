// The tools' processes: the cores they may use, and workers that die with the process that forked them.
#pragma once

#include <sys/types.h>

namespace tool {

// The cores this process may run on (taskset, a container's share), not all the machine's; at
// least one. INTRO_TOOL_CORES (1 to 1024) stands in for them, so that a test can start the
// pools of a larger machine.
unsigned UsableCores();

// Called in a child just forked, with the pid of its parent from before the fork: the kernel
// kills the child (SIGKILL) when the parent ends, even by SIGKILL; a parent already gone ends
// the child here.
void DieWithParent(pid_t parent);

}  // namespace tool
