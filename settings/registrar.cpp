#include "settings/registrar.hpp"

#include "platform/registry.hpp"

namespace tavirel {

std::u16string registrar(std::u16string_view op, std::u16string_view chave, std::u16string_view valor) {
    // The key is opened, and created when missing, on every call, whatever the verb. Whether
    // that worked is not looked at: without a key, reads give the default and writes raise.
    // Reg closes the key on every way out, also when a verb raises.
    platform::TRegistry Reg;
    static_cast<void>(Reg.OpenKey(kSettingsKey, true));

    if (op == kVerbRead) {
        std::u16string stored = Reg.ReadString(chave);
        return stored.empty() ? std::u16string(valor) : stored;
    }
    if (op == kVerbWrite) {
        Reg.WriteString(chave, valor);
        return std::u16string(kResultOk);
    }
    if (op == kVerbDelete) {
        static_cast<void>(Reg.DeleteValue(chave));  // a value already gone is fine
        return std::u16string(kResultOk);
    }
    return {};
}

}  // namespace tavirel
