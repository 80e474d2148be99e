// Process information of the simulated desktop: a process's name by its id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::sim::libproc {

// Copies the name of process `pid` into `buffer` (at most size - 1 bytes, then a terminating
// zero) and returns how many bytes of the name it copied; 0 when the process's name cannot be
// read (no such process, or one whose name is withheld).
int procName(pid_t pid, void* buffer, std::uint32_t size);

// Names a process (none: its name cannot be read), over the scene's processes. The running
// process, unless named here or in the scene, is named after its executable.
void setProcessName(pid_t pid, std::optional<std::string> name);
// Forgets every name set.
void resetProcessNames();

}  // namespace platform::sim::libproc
