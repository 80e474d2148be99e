// The computer-use helper: started by the shell with "--socket PATH".
#include <signal.h>
#include <unistd.h>

#include "core/host/app.h"

int main(int argc, char** argv) {
  // A write to a closed socket fails with an error instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  app::exit_on_escaped_fault();
  app::main(argc, argv);
}
