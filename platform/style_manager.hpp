#pragma once
// Visual styles stored in the program as resources of type VCLSTYLE (our own colour schemes).
// One style at a time is active; with none, controls keep the system's look.
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace platform {

// The active style's colours, as the controls use them.
struct StyleColors {
    std::u16string name;
    bool dark = false;
    COLORREF window, text, edit, editText, button, buttonHot, buttonPressed, buttonText, border,
        progressBar, progressBack;
};

class TStyleManager {
public:
    // Activates the stored style of that name (ASCII case ignored). When it cannot be set and
    // showErrorDialog is true, a message box says why; either way the program goes on with the
    // look it had.
    static bool TrySetStyle(std::u16string_view name, bool showErrorDialog = true);

    // The names of the stored styles that can be read, in resource order.
    [[nodiscard]] static std::vector<std::u16string> StyleNames();

    // nullptr while the system look is in use: no style was set, or high contrast is on.
    [[nodiscard]] static const StyleColors* ActiveStyle() noexcept;

    // A contrast theme (SPI_GETHIGHCONTRAST) sets the style aside: the windows then use the
    // system's colours, as the message boxes and the save dialog do. Read at first use and again
    // by RefreshHighContrast (on WM_SYSCOLORCHANGE and WM_SETTINGCHANGE); true when it changed.
    [[nodiscard]] static bool HighContrast() noexcept;
    static bool RefreshHighContrast() noexcept;
};

}  // namespace platform
