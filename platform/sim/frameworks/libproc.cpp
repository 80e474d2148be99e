#include "platform/sim/frameworks/libproc.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/sim/frameworks/foundation.h"
#include "platform/sim/frameworks/process_info.h"
#include "platform/sim/world/desktop.h"

namespace platform::sim::libproc {

namespace {

struct Names {
  std::mutex mutex;
  std::map<pid_t, std::optional<std::string>> byPid;
};

Names& names() {
  static Names n;
  return n;
}

std::optional<std::string> nameOf(pid_t pid) {
  {
    Names& n = names();
    std::lock_guard lock(n.mutex);
    if (auto it = n.byPid.find(pid); it != n.byPid.end()) return it->second;
  }
  {
    DesktopLock d;
    if (const Process* process = d->world.process(pid)) return process->name;
  }
  if (pid != selfPid()) return std::nullopt;
  std::string path = Bundle::mainBundle().executablePath();
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

int procName(pid_t pid, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size == 0 || pid <= 0) return 0;
  std::optional<std::string> name = nameOf(pid);
  if (!name || name->empty()) return 0;
  std::size_t n = std::min<std::size_t>(name->size(), size - 1);
  std::memcpy(buffer, name->data(), n);
  static_cast<char*>(buffer)[n] = '\0';
  return static_cast<int>(n);
}

void setProcessName(pid_t pid, std::optional<std::string> name) {
  Names& n = names();
  std::lock_guard lock(n.mutex);
  n.byPid[pid] = std::move(name);
}

void resetProcessNames() {
  Names& n = names();
  std::lock_guard lock(n.mutex);
  n.byPid.clear();
}

}  // namespace platform::sim::libproc
