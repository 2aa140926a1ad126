// A channel carries data from the host to one callback of one page.
#pragma once

#include <memory>

#include "shell/invocation.h"

namespace mirvel::shell {

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void send(const Json& value) = 0;
  virtual void send_bytes(Bytes bytes) = 0;
  // Page-created channels tell the page that nothing more will come.
  virtual void close() = 0;
};

}  // namespace mirvel::shell
