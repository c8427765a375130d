#include "tests/support/handle_count.hpp"

#include <windows.h>

#include <cstdint>

namespace tavirel::test {

std::size_t OpenHandleCount() {
    // Handle values are multiples of 4, handed out lowest first; a test process stays far
    // below this bound.
    constexpr std::uintptr_t kLimit = 0x10000;
    std::size_t count = 0;
    for (std::uintptr_t value = 4; value < kLimit; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

}  // namespace tavirel::test
