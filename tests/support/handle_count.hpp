#pragma once
// How many handles this process holds. GetProcessHandleCount reports 0 under Wine, so the
// handle table is walked instead: a value is open when GetHandleInformation accepts it.
#include <cstddef>

namespace tavirel::test {

[[nodiscard]] std::size_t OpenHandleCount();

}  // namespace tavirel::test
