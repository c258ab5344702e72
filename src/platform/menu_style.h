// The look of the editor windows' menu bars: the web editor's light colours instead of the
// desktop theme's, applied to every menu bar of the process.
#pragma once

#include <cstdint>

namespace ornel::platform {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

struct MenuBarColours {
  Rgb background;  // the bar and its idle items
  Rgb hover;       // an item that is selected or under the pointer
  Rgb text;        // enabled items
  Rgb grey_text;   // disabled items
  Rgb border;      // the line under the bar
};

// Installs the colours for the whole display (once is enough; later calls replace them).
// False when there is no display to style.
bool apply_menu_bar_style(const MenuBarColours& colours);

}  // namespace ornel::platform
