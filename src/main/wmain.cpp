// Entry of the Windows executable. It is linked with -municode, which makes
// the wide-character form the entry point; its arguments reach start-up as
// UTF-8, like the Linux client's.
#include "main/startup.h"
#include "platform/backend.h"

int wmain(int argc, wchar_t** argv) {
  auto backend = mirvel::platform::create_backend();
  const auto arguments = mirvel::platform::arguments_from_wide(argc, argv);
  return mirvel::app::run_client(*backend, arguments);
}
