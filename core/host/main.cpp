// The computer-use helper: started by the shell with "--socket PATH".
#include <signal.h>
#include <unistd.h>

#include <exception>

#include "core/host/app.h"

int main(int argc, char** argv) {
  // A write to a closed socket fails with an error instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  // A fault that escapes everything ends the process without a word on stderr.
  std::set_terminate([] { ::_exit(app::kPolicyFailed); });
  app::main(argc, argv);
}
