#pragma once
// The registry class: one open key at a time below a root key, string values only.
// Errors are raised as ERegistryException with a message that names the value.
#include "platform/unique_handle.hpp"

#include <string>
#include <string_view>

#include <windows.h>

namespace platform {

class TRegistry {
public:
    TRegistry() = default;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;
    ~TRegistry() = default;  // closes the open key

    [[nodiscard]] HKEY RootKey() const noexcept { return root_; }
    // Changing the root closes the open key.
    void SetRootKey(HKEY root) noexcept;

    // Opens a key for full access and makes it the current key. A path that starts with a
    // backslash is taken from the root, any other from the current key (or the root when
    // none is open). With canCreate, missing keys on the path are created.
    // False when the key could not be opened; the previous key then stays current.
    [[nodiscard]] bool OpenKey(std::u16string_view path, bool canCreate);
    void CloseKey() noexcept;

    [[nodiscard]] bool HasCurrentKey() const noexcept { return static_cast<bool>(current_); }
    // Path of the current key from the root, without the leading backslash.
    [[nodiscard]] const std::u16string& CurrentPath() const noexcept { return currentPath_; }

    // The stored text of a string value (REG_SZ or REG_EXPAND_SZ, the latter not expanded),
    // up to its first NUL; "" when there is no such value or no open key.
    // Raises ERegistryException for a value of any other type.
    [[nodiscard]] std::u16string ReadString(std::u16string_view name) const;
    // Stores text as a REG_SZ value; raises ERegistryException when the registry refuses.
    void WriteString(std::u16string_view name, std::u16string_view value);
    // False when there was nothing to delete or the registry refused.
    [[nodiscard]] bool DeleteValue(std::u16string_view name);
    [[nodiscard]] bool ValueExists(std::u16string_view name) const;

private:
    HKEY root_ = HKEY_CURRENT_USER;
    RegistryKey current_;
    std::u16string currentPath_;
};

}  // namespace platform
