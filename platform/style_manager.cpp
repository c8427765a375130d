#include "platform/style_manager.hpp"

#include "platform/dialogs.hpp"
#include "platform/forms.hpp"
#include "platform/resources.hpp"
#include "platform/text.hpp"
#include "platform/style_scheme.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace platform {
namespace {

constexpr wchar_t kStyleType[] = L"VCLSTYLE";

std::unique_ptr<StyleColors> g_active;

bool ReadHighContrast() noexcept {
    HIGHCONTRASTW hc{};
    hc.cbSize = sizeof(hc);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
}

bool& HighContrastOn() noexcept {
    static bool on = ReadHighContrast();
    return on;
}

COLORREF Colour(tavirel::style::Rgb rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

StyleColors ToColors(const tavirel::style::Scheme& s) {
    StyleColors c{};
    c.name = s.name;
    c.dark = s.dark;
    c.window = Colour(s.window);
    c.text = Colour(s.text);
    c.edit = Colour(s.edit);
    c.editText = Colour(s.editText);
    c.button = Colour(s.button);
    c.buttonHot = Colour(s.buttonHot);
    c.buttonPressed = Colour(s.buttonPressed);
    c.buttonText = Colour(s.buttonText);
    c.border = Colour(s.border);
    c.progressBar = Colour(s.progressBar);
    c.progressBack = Colour(s.progressBack);
    return c;
}

struct StoredStyle {
    std::wstring resource;
    std::optional<tavirel::style::Scheme> scheme;
    std::string error;  // why it could not be read
};

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    auto* out = reinterpret_cast<std::vector<std::wstring>*>(param);
    if (IS_INTRESOURCE(name)) out->push_back(L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)));
    else out->push_back(name);
    return TRUE;
}

std::vector<StoredStyle> ReadStoredStyles() {
    std::vector<std::wstring> names;
    EnumResourceNamesW(ResourceInstance(), kStyleType, CollectName, reinterpret_cast<LONG_PTR>(&names));
    std::vector<StoredStyle> styles;
    for (const std::wstring& name : names) {
        StoredStyle s;
        s.resource = name;
        try {
            s.scheme = tavirel::style::ParseScheme(FindResourceBytes(name.c_str(), kStyleType));
        } catch (const tavirel::style::SchemeError& e) {
            s.error = e.what();
        }
        styles.push_back(std::move(s));
    }
    return styles;
}

// Resource names are the style names in capitals without spaces: "Cobalt XEMedia" is COBALTXEMEDIA.
bool RemovedSpacesMatch(std::u16string_view resource, std::u16string_view style) {
    std::u16string compact;
    for (char16_t c : style)
        if (c != u' ') compact.push_back(c);
    return tavirel::style::SameStyleName(resource, compact);
}

}  // namespace

bool TStyleManager::TrySetStyle(std::u16string_view name, bool showErrorDialog) {
    std::u16string problem;
    for (const StoredStyle& s : ReadStoredStyles()) {
        if (s.scheme && tavirel::style::SameStyleName(s.scheme->name, name)) {
            g_active = std::make_unique<StyleColors>(ToColors(*s.scheme));
            TForm::StyleChangedForAll();
            return true;
        }
        // A damaged resource named like the style is the likelier cause than a missing one.
        if (!s.scheme && RemovedSpacesMatch(U(s.resource), name))
            problem = u"its resource " + U16(s.resource) + u" cannot be read (" + FromUtf8(s.error) + u")";
    }
    if (problem.empty()) problem = u"no style of that name is stored in the program";
    if (showErrorDialog) ShowMessage(u"The style \"" + std::u16string(name) + u"\" cannot be set: " + problem + u".");
    return false;
}

std::vector<std::u16string> TStyleManager::StyleNames() {
    std::vector<std::u16string> names;
    for (const StoredStyle& s : ReadStoredStyles())
        if (s.scheme) names.push_back(s.scheme->name);
    return names;
}

const StyleColors* TStyleManager::ActiveStyle() noexcept { return HighContrastOn() ? nullptr : g_active.get(); }

bool TStyleManager::HighContrast() noexcept { return HighContrastOn(); }

bool TStyleManager::RefreshHighContrast() noexcept {
    const bool now = ReadHighContrast();
    return std::exchange(HighContrastOn(), now) != now;
}

}  // namespace platform
