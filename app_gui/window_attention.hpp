#pragma once

class QWidget;

namespace tessel::gui {

// Asks the window manager to draw the user's eye to window's top-level window. On Windows the
// taskbar button flashes whether or not the window is the active one: a window that is not
// active flashes until it is brought forward, the active one a few times. Elsewhere the window
// manager is asked (an urgency hint on X11) only for a window that is not active, as they show
// nothing for the active one.
void ask_window_attention(QWidget* window);

}  // namespace tessel::gui
