#include "platform/registry.hpp"

#include "platform/exception.hpp"
#include "platform/text.hpp"

#include <cstddef>
#include <utility>

namespace platform {
namespace {

std::u16string Quoted(std::u16string_view name) {
    std::u16string q(u"'");
    q += name;
    q += u"'";
    return q;
}

[[noreturn]] void RaiseInvalidType(std::u16string_view name) {
    throw ERegistryException(u"Tipo de dados inválido para " + Quoted(name));
}
[[noreturn]] void RaiseReadFailed(std::u16string_view name) {
    throw ERegistryException(u"Falha ao ler dados para " + Quoted(name));
}
[[noreturn]] void RaiseWriteFailed(std::u16string_view name) {
    throw ERegistryException(u"Falha ao gravar dados para " + Quoted(name));
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

UniqueKey& UniqueKey::operator=(UniqueKey&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

HKEY UniqueKey::release() noexcept { return std::exchange(key_, nullptr); }

void UniqueKey::reset(HKEY key) noexcept {
    if (const HKEY old = std::exchange(key_, key)) RegCloseKey(old);
}

void TRegistry::SetRootKey(HKEY root) noexcept {
    CloseKey();
    root_ = root;
}

bool TRegistry::OpenKey(std::u16string_view path, bool canCreate) {
    const bool relative = path.empty() || path.front() != u'\\';
    const std::u16string sub(relative ? path : path.substr(1));
    const bool belowCurrent = relative && current_;
    const HKEY base = belowCurrent ? current_.get() : root_;

    HKEY opened = nullptr;
    const LONG status =
        canCreate ? RegCreateKeyExW(base, W(sub), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                    nullptr, &opened, nullptr)
                  : RegOpenKeyExW(base, W(sub), 0, KEY_ALL_ACCESS, &opened);
    if (status != ERROR_SUCCESS) return false;

    std::u16string fullPath = belowCurrent ? currentPath_ : std::u16string();
    if (!fullPath.empty() && !sub.empty()) fullPath += u'\\';
    fullPath += sub;
    current_.reset(opened);
    currentPath_ = std::move(fullPath);
    return true;
}

void TRegistry::CloseKey() noexcept {
    current_.reset();
    currentPath_.clear();
}

std::u16string TRegistry::ReadString(std::u16string_view name) const {
    if (!current_) return {};
    const std::u16string n(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG status = RegQueryValueExW(current_.get(), W(n), nullptr, &type, nullptr, &size);
    // The value may change between asking its size and reading it: ask again, a few times;
    // one that keeps changing is a failed read.
    constexpr int kAttempts = 8;
    for (int attempt = 1;; ++attempt) {
        if (status == ERROR_FILE_NOT_FOUND) return {};
        if (status != ERROR_SUCCESS) RaiseReadFailed(name);
        if (!IsString(type)) RaiseInvalidType(name);

        // Room for every byte stored (an odd count included); nothing beyond it is looked at.
        std::u16string buffer((static_cast<std::size_t>(size) + 1) / sizeof(char16_t), u'\0');
        DWORD got = size;
        status = RegQueryValueExW(current_.get(), W(n), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                  &got);
        if (status == ERROR_MORE_DATA) {  // it grew meanwhile: got is its size now
            if (attempt == kAttempts) RaiseReadFailed(name);
            size = got;
            status = ERROR_SUCCESS;
            continue;
        }
        if (status != ERROR_SUCCESS) continue;  // gone or failed: reported above
        if (!IsString(type)) RaiseInvalidType(name);

        // A stored string need not end in a NUL; when it has one, the text ends there.
        buffer.resize(got / sizeof(char16_t));
        const auto nul = buffer.find(u'\0');
        if (nul != std::u16string::npos) buffer.resize(nul);
        return buffer;
    }
}

void TRegistry::WriteString(std::u16string_view name, std::u16string_view value) {
    if (!current_) RaiseWriteFailed(name);
    if (value.size() >= MAXDWORD / sizeof(char16_t)) RaiseWriteFailed(name);
    const std::u16string n(name);
    const std::u16string v(value);
    const DWORD bytes = static_cast<DWORD>((v.size() + 1) * sizeof(char16_t));  // with its NUL
    const LONG status =
        RegSetValueExW(current_.get(), W(n), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), bytes);
    if (status != ERROR_SUCCESS) RaiseWriteFailed(name);
}

bool TRegistry::DeleteValue(std::u16string_view name) {
    if (!current_) return false;
    const std::u16string n(name);
    return RegDeleteValueW(current_.get(), W(n)) == ERROR_SUCCESS;
}

bool TRegistry::ValueExists(std::u16string_view name) const {
    if (!current_) return false;
    const std::u16string n(name);
    return RegQueryValueExW(current_.get(), W(n), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace platform
