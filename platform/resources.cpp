#include "platform/resources.hpp"

#include "platform/exception.hpp"
#include "platform/text.hpp"

namespace platform {
namespace {
HINSTANCE g_resourceInstance = nullptr;
}

HINSTANCE ResourceInstance() noexcept {
    return g_resourceInstance ? g_resourceInstance : GetModuleHandleW(nullptr);
}

void SetResourceInstance(HINSTANCE module) noexcept { g_resourceInstance = module; }

std::string_view FindResourceBytes(const wchar_t* name, const wchar_t* type) noexcept {
    const HINSTANCE module = ResourceInstance();
    HRSRC info = FindResourceW(module, name, type);
    if (!info) return {};
    HGLOBAL loaded = LoadResource(module, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return {static_cast<const char*>(data), SizeofResource(module, info)};
}

std::string_view ResourceBytes(const wchar_t* name, const wchar_t* type) {
    const std::string_view bytes = FindResourceBytes(name, type);
    if (bytes.data()) return bytes;
    std::u16string text = u"Resource ";
    if (IS_INTRESOURCE(name)) {
        text += u'#';
        text += U16(std::to_wstring(reinterpret_cast<ULONG_PTR>(name)));
    } else {
        text += U16(name);
    }
    text += u" not found.";
    throw Exception(text);
}

}  // namespace platform
