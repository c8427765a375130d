#pragma once
// The per-user settings store: one string value per setting under the program's key.
#include <string>
#include <string_view>

namespace tavirel {

inline constexpr std::u16string_view kSettingsKey = u"\\Software\\Kestrune\\TAVIREL";
inline constexpr std::u16string_view kSettingLastFolder = u"pasta_download";
inline constexpr std::u16string_view kDefaultFolder = u"c:\\TMP";

inline constexpr std::u16string_view kVerbRead = u"ler";
inline constexpr std::u16string_view kVerbWrite = u"escrever";
inline constexpr std::u16string_view kVerbDelete = u"excluir";
inline constexpr std::u16string_view kResultOk = u"OK";

// op "ler": the stored text of value chave, or valor when it is missing or empty;
// "escrever": stores valor as chave, "OK"; "excluir": deletes chave, "OK" (also when missing);
// any other op (case counts): nothing, "". Registry errors (a value that is not a string, a
// refused write) propagate as platform::ERegistryException.
[[nodiscard]] std::u16string registrar(std::u16string_view op, std::u16string_view chave, std::u16string_view valor);

}  // namespace tavirel
