// failure_of: the report of the failure a call raises, for tests of the error paths
#pragma once

#include <string>

#include "platform/error.hpp"

namespace emap::test {

// The report of the failure `call` raises, or "" when it raises none.
template <class Call>
std::string failure_of(Call&& call) {
  try {
    call();
  } catch (const platform::Failure& failure) {
    return failure.what();
  }
  return "";
}

}  // namespace emap::test
