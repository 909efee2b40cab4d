// window.__WENDRO__.menu, and itemArg that tray icons use for their menus.
//
// Argument shapes:
//   menu:     new {kind, options, handler} -> [rid, id]; an item in arguments is [rid, kind],
//             in answers [rid, id, kind]; a click sends the item's id on its handler;
//             append/prepend {rid, kind, items}; insert {rid, kind, items, position};
//             remove {rid, kind, item}; remove_at {rid, kind, position}; items {rid, kind};
//             get {rid, kind, id}; popup {rid, kind, window, at}; create_default {};
//             set_as_app_menu/set_as_window_menu {rid, window?}; text/set_text
//             {rid, kind, text?}; is_enabled/set_enabled {rid, kind, enabled?};
//             set_accelerator {rid, kind, accelerator}; is_checked/set_checked
//             {rid, kind, checked?}; set_icon {rid, kind, icon};
//             set_as_windows_menu_for_nsapp/set_as_help_menu_for_nsapp {rid}.

const ItemKind = Object.freeze({
  MenuItem: 'MenuItem',
  Predefined: 'Predefined',
  Check: 'Check',
  Icon: 'Icon',
  Submenu: 'Submenu',
  Menu: 'Menu',
});

function itemArg(item) {
  return [item.rid, item.kind];
}

function itemFromTuple(tuple) {
  const rid = tuple[0];
  const id = tuple[1];
  const kind = tuple[2];
  const classes = {
    Submenu: Submenu,
    Predefined: PredefinedMenuItem,
    Check: CheckMenuItem,
    Icon: IconMenuItem,
    MenuItem: MenuItem,
  };
  return new (classes[kind] || MenuItem)(rid, id);
}

// The kind of an item given by its options inside a menu's `items`.
function itemKindOf(options) {
  if (options.item !== undefined) return ItemKind.Predefined;
  if (Array.isArray(options.items)) return ItemKind.Submenu;
  if (options.checked !== undefined) return ItemKind.Check;
  if (options.icon !== undefined) return ItemKind.Icon;
  return ItemKind.MenuItem;
}

// Makes an item; items given by their options inside `items` are made first, each with
// its own channel, so that each one's `action` hears of its clicks.
function newMenuThing(kind, options) {
  const handler = new Channel();
  let opts = options || {};
  if (opts.action) {
    handler.onmessage = opts.action;
  }
  opts = Object.assign({}, opts);
  delete opts.action;
  if (opts.icon !== undefined) opts.icon = transformImage(opts.icon);
  const children = Array.isArray(opts.items)
    ? Promise.all(
        opts.items.map(function (i) {
          if (i.rid !== undefined) return itemArg(i);
          const childKind = itemKindOf(i);
          return newMenuThing(childKind, i).then(function (r) {
            return [r[0], childKind];
          });
        })
      )
    : Promise.resolve(null);
  return children.then(function (items) {
    if (items) opts.items = items;
    return invoke('plugin:menu|new', { kind: kind, options: opts, handler: handler });
  });
}

class MenuItemBase extends Resource {
  constructor(rid, id, kind) {
    super(rid);
    this.id = id;
    this.kind = kind;
  }
  _menu(command, extra) {
    return invoke('plugin:menu|' + command, Object.assign({ rid: this.rid, kind: this.kind }, extra));
  }
}

const textMethods = {
  text() {
    return this._menu('text');
  },
  setText(text) {
    return this._menu('set_text', { text: text });
  },
  isEnabled() {
    return this._menu('is_enabled');
  },
  setEnabled(enabled) {
    return this._menu('set_enabled', { enabled: enabled });
  },
};

const containerMethods = {
  append(items) {
    return this._menu('append', { items: [].concat(items).map(itemArg) });
  },
  prepend(items) {
    return this._menu('prepend', { items: [].concat(items).map(itemArg) });
  },
  insert(items, position) {
    return this._menu('insert', { items: [].concat(items).map(itemArg), position: position });
  },
  remove(item) {
    return this._menu('remove', { item: itemArg(item) });
  },
  removeAt(position) {
    return this._menu('remove_at', { position: position }).then(function (t) {
      return t ? itemFromTuple(t) : null;
    });
  },
  items() {
    return this._menu('items').then(function (list) {
      return list.map(itemFromTuple);
    });
  },
  get(id) {
    return this._menu('get', { id: id }).then(function (t) {
      return t ? itemFromTuple(t) : null;
    });
  },
  popup(at, window) {
    return this._menu('popup', {
      window: window ? (typeof window === 'string' ? window : window.label) : null,
      at: at ? sizeArg(at) : null,
    });
  },
};

class Menu extends MenuItemBase {
  constructor(rid, id) {
    super(rid, id, ItemKind.Menu);
  }
  static new(options) {
    return newMenuThing(ItemKind.Menu, options).then(function (r) {
      return new Menu(r[0], r[1]);
    });
  }
  static default() {
    return invoke('plugin:menu|create_default').then(function (r) {
      return new Menu(r[0], r[1]);
    });
  }
  setAsAppMenu() {
    return invoke('plugin:menu|set_as_app_menu', { rid: this.rid }).then(function (r) {
      return r ? new Menu(r[0], r[1]) : null;
    });
  }
  setAsWindowMenu(window) {
    return invoke('plugin:menu|set_as_window_menu', {
      rid: this.rid,
      window: window ? (typeof window === 'string' ? window : window.label) : null,
    }).then(function (r) {
      return r ? new Menu(r[0], r[1]) : null;
    });
  }
}
Object.assign(Menu.prototype, containerMethods);

class Submenu extends MenuItemBase {
  constructor(rid, id) {
    super(rid, id, ItemKind.Submenu);
  }
  static new(options) {
    return newMenuThing(ItemKind.Submenu, options).then(function (r) {
      return new Submenu(r[0], r[1]);
    });
  }
  setIcon(icon) {
    return this._menu('set_icon', { icon: transformImage(icon) });
  }
  setAsWindowsMenuForNSApp() {
    return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid });
  }
  setAsHelpMenuForNSApp() {
    return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid });
  }
}
Object.assign(Submenu.prototype, containerMethods, textMethods);

class MenuItem extends MenuItemBase {
  constructor(rid, id) {
    super(rid, id, ItemKind.MenuItem);
  }
  static new(options) {
    return newMenuThing(ItemKind.MenuItem, options).then(function (r) {
      return new MenuItem(r[0], r[1]);
    });
  }
  setAccelerator(accelerator) {
    return this._menu('set_accelerator', { accelerator: accelerator });
  }
}
Object.assign(MenuItem.prototype, textMethods);

class CheckMenuItem extends MenuItemBase {
  constructor(rid, id) {
    super(rid, id, ItemKind.Check);
  }
  static new(options) {
    return newMenuThing(ItemKind.Check, options).then(function (r) {
      return new CheckMenuItem(r[0], r[1]);
    });
  }
  setAccelerator(accelerator) {
    return this._menu('set_accelerator', { accelerator: accelerator });
  }
  isChecked() {
    return this._menu('is_checked');
  }
  setChecked(checked) {
    return this._menu('set_checked', { checked: checked });
  }
}
Object.assign(CheckMenuItem.prototype, textMethods);

class IconMenuItem extends MenuItemBase {
  constructor(rid, id) {
    super(rid, id, ItemKind.Icon);
  }
  static new(options) {
    return newMenuThing(ItemKind.Icon, options).then(function (r) {
      return new IconMenuItem(r[0], r[1]);
    });
  }
  setAccelerator(accelerator) {
    return this._menu('set_accelerator', { accelerator: accelerator });
  }
  setIcon(icon) {
    return this._menu('set_icon', { icon: transformImage(icon) });
  }
}
Object.assign(IconMenuItem.prototype, textMethods);

class PredefinedMenuItem extends MenuItemBase {
  constructor(rid, id) {
    super(rid, id, ItemKind.Predefined);
  }
  static new(options) {
    return newMenuThing(ItemKind.Predefined, options).then(function (r) {
      return new PredefinedMenuItem(r[0], r[1]);
    });
  }
  text() {
    return this._menu('text');
  }
  setText(text) {
    return this._menu('set_text', { text: text });
  }
}

const menu = {
  ItemKind: ItemKind,
  Menu: Menu,
  Submenu: Submenu,
  MenuItem: MenuItem,
  CheckMenuItem: CheckMenuItem,
  IconMenuItem: IconMenuItem,
  PredefinedMenuItem: PredefinedMenuItem,
};
