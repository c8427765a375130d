#include "platform/exception.hpp"

#include "platform/text.hpp"

namespace platform {

Exception::Exception(std::u16string message)
    : std::runtime_error(ToUtf8(message)), message_(std::move(message)) {}

}  // namespace platform
