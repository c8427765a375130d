#pragma once
// The system's own words for an error code, as the user reads them in a message.
#include <string>

namespace platform {

// FormatMessageW's text without its trailing line break; "" when the system has none.
[[nodiscard]] std::u16string SystemText(unsigned long error);

// SystemText, or the number when there is no text.
[[nodiscard]] std::u16string SystemMessage(unsigned long error);

}  // namespace platform
