// The computer-use helper: started by the shell with "--socket PATH".
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include "core/host/app.h"

int main(int argc, char** argv) {
  // A write to a closed socket fails with an error instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
  // Memory that lines and connections took goes back once they are done. Large blocks always
  // come straight from the system: left to itself, the allocator raises this threshold after
  // the first large block is freed and keeps every later line's buffer in its heaps. And the
  // many short-lived line and reader threads share two heaps instead of taking one each.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_ARENA_MAX, 2);
#endif
  app::exit_on_escaped_fault();
  app::main(argc, argv);
}
