#pragma once
// Opening an address in the user's browser.
#include <string_view>

namespace platform {

// What the shell answers is not looked at: the user sees the outcome.
void OpenWebPage(std::u16string_view url);

}  // namespace platform
