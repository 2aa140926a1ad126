// A channel carries data from the host to one callback of one page.
#pragma once

#include <memory>
#include <string>

#include "shell/invocation.h"

namespace mirvel::shell {

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void send(const Json& value) = 0;
  virtual void send_bytes(Bytes bytes) = 0;
  // Sends JSON text as it is, so that the order of object members is kept
  // (Json sorts them). Channels that can carry text unchanged override this.
  virtual void send_json_text(const std::string& json_text) {
    send(Json::parse(json_text, nullptr, /*allow_exceptions=*/false));
  }
  // Page-created channels tell the page that nothing more will come.
  virtual void close() = 0;
};

}  // namespace mirvel::shell
