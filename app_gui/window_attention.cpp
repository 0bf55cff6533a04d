#include "app_gui/window_attention.hpp"

#include <QApplication>
#include <QWidget>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessel::gui {

#ifdef _WIN32
namespace {

// Flashes of the caption and the taskbar button of a window that is active already.
constexpr UINT kActiveWindowFlashes = 6;

}  // namespace

void ask_window_attention(QWidget* window) {
    QWidget* top = window->window();
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = reinterpret_cast<HWND>(top->winId());
    if (top->isActiveWindow()) {
        flash.dwFlags = FLASHW_ALL;
        flash.uCount = kActiveWindowFlashes;
    } else {
        flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    }
    FlashWindowEx(&flash);
}
#else
void ask_window_attention(QWidget* window) {
    QApplication::alert(window);
}
#endif

}  // namespace tessel::gui
