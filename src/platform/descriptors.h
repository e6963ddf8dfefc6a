// The standard descriptors of a process, open before it opens anything of its own.
#pragma once

namespace platform {

// Called first thing by a program: opens /dev/null as each of descriptors 0, 1 and 2 that is
// closed, so that no file the program opens later becomes its standard input, output or error
// and takes in what is meant for them.
void OpenStandardDescriptors();

}  // namespace platform
