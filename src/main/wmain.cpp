// Entry of the Windows executable. It is linked with -municode, which makes
// the wide-character form the entry point; the client takes no arguments.
#include "main/startup.h"
#include "platform/backend.h"

int wmain() {
  auto backend = mirvel::platform::create_backend();
  return mirvel::app::run_client(*backend);
}
