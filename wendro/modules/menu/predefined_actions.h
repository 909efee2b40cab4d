// What the predefined menu items do on this desktop: editing commands in the web view,
// window actions, quitting and the About window.
#pragma once

#include "wendro/modules/menu/menu_item.h"
#include "wendro/modules/menu/menu_widgets.h"

namespace wendro::app {

class AppHandle;

// Carries out `item`'s predefined action in `where` (a window missing: nothing happens,
// except for Quit and About, which need none).
void run_predefined(const MenuItem& item, const MenuViewContext& where, AppHandle& app);

}  // namespace wendro::app
