#pragma once
// An independent look at the registry: Wine's (or Windows') own reg.exe, started as a
// separate process, so a test does not check the registry class only through itself.
#include "tests/support/process.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavirel::test {

struct RegToolValue {
    std::u16string name;
    std::u16string type;  // as reg.exe prints it: "REG_SZ", "REG_DWORD", ...
    std::u16string data;  // as reg.exe prints it (decoded from the OEM code page)
};

// "reg query <key>": the key's values, or nullopt when reg.exe reports no such key.
// key as reg.exe takes it, e.g. u"HKCU\\Software\\Kestrune\\TAVIREL".
[[nodiscard]] std::optional<std::vector<RegToolValue>> RegQueryKey(std::u16string_view key);

// One value of RegQueryKey's listing; nullopt when the key or the value is missing.
[[nodiscard]] std::optional<RegToolValue> RegQueryValue(std::u16string_view key, std::u16string_view name);

// "reg export <key> <file>": the exported text, UTF-16 and lossless (nullopt on failure).
// A REG_SZ value appears in it as a line "name"="data" with \ and " escaped.
[[nodiscard]] std::optional<std::u16string> RegExportKey(std::u16string_view key);

// The line RegExportKey shows for a REG_SZ value.
[[nodiscard]] std::u16string RegExportLine(std::u16string_view name, std::u16string_view data);

// Full path of reg.exe in the system folder (never looked up on the search path).
[[nodiscard]] std::u16string RegToolPath();

}  // namespace tavirel::test
