#pragma once
// The system's own words for an error code, as the user reads them in a message.
#include <string>

namespace platform {

// FormatMessageW's text without its trailing line break; the number when there is no text.
[[nodiscard]] std::u16string SystemMessage(unsigned long error);

}  // namespace platform
