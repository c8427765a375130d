#pragma once
// Errors of the platform layer. They carry a user-readable message (UTF-16); the
// application's default handler shows it in a message box and the program carries on.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(std::u16string message);
    const std::u16string& Message() const noexcept { return message_; }

private:
    std::u16string message_;
};

// Raised by the registry class.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace platform
