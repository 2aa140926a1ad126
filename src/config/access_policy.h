// Placeholder until the permission tables land: refuses everything.
#pragma once

#include <memory>

#include "util/result.h"

namespace mirvel::policy {

class AccessPolicy {};

inline Result<std::shared_ptr<const AccessPolicy>> create_access_policy() {
  return std::shared_ptr<const AccessPolicy>(std::make_shared<AccessPolicy>());
}

}  // namespace mirvel::policy
