#pragma once
// The environment a tool is started with: the program's own, with a few variables set for it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavirel {

using EnvironmentOverrides = std::vector<std::pair<std::u16string, std::u16string>>;

// An environment block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT, from current (a block
// as GetEnvironmentStringsW gives it: "NAME=value" strings, each ended by a NUL, the block by one
// more; what follows the first empty string is ignored) with each override set in place of any
// variable of the same name. Names match and sort ignoring case, by their upper-case forms as
// UTF-16 units (ASCII letters folded; the system's own names, "=C:" among them, are ASCII). Each
// string is ended by a NUL and the block by one more.
[[nodiscard]] std::u16string ChildEnvironment(std::u16string_view current, const EnvironmentOverrides& overrides);

}  // namespace tavirel
