#pragma once
#include <string_view>

namespace tavirel {

// The whole-number percentage written before the first "%" of a chunk of the
// tool's output (at most five characters are looked at), or -1 when there is none.
// The result is not limited to 0..100; callers ignore values outside it.
[[nodiscard]] int ExtrairPorcentagem(std::u16string_view S);

}  // namespace tavirel
