// window.__WENDRO__.tray.
//
// Argument shapes:
//   tray:     new {options, handler} -> [rid, id] (clicks reach the handler as {type: "Click",
//             id, position, rect, button, buttonState}); get_by_id/remove_by_id {id}; set_icon
//             {rid, icon}; set_menu {rid, menu: [rid, kind]|null}; set_tooltip {rid, tooltip};
//             set_title {rid, title}; set_visible {rid, visible}; set_temp_dir_path {rid, path};
//             set_icon_as_template {rid, asTemplate}; set_show_menu_on_left_click {rid, onLeft}.

class TrayIcon extends Resource {
  constructor(rid, id) {
    super(rid);
    this.id = id;
  }
  static getById(id) {
    return invoke('plugin:tray|get_by_id', { id: id }).then(function (rid) {
      return rid === null || rid === undefined ? null : new TrayIcon(rid, id);
    });
  }
  static removeById(id) {
    return invoke('plugin:tray|remove_by_id', { id: id });
  }
  static new(options) {
    const opts = Object.assign({}, options);
    const handler = new Channel();
    if (opts.action) handler.onmessage = opts.action;
    delete opts.action;
    if (opts.menu) opts.menu = itemArg(opts.menu);
    if (opts.icon !== undefined) opts.icon = transformImage(opts.icon);
    return invoke('plugin:tray|new', { options: opts, handler: handler }).then(function (r) {
      return new TrayIcon(r[0], r[1]);
    });
  }
  setIcon(icon) {
    return invoke('plugin:tray|set_icon', { rid: this.rid, icon: transformImage(icon) });
  }
  setMenu(m) {
    return invoke('plugin:tray|set_menu', { rid: this.rid, menu: m ? itemArg(m) : null });
  }
  setTooltip(tooltip) {
    return invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip: tooltip });
  }
  setTitle(title) {
    return invoke('plugin:tray|set_title', { rid: this.rid, title: title });
  }
  setVisible(visible) {
    return invoke('plugin:tray|set_visible', { rid: this.rid, visible: visible });
  }
  setTempDirPath(p) {
    return invoke('plugin:tray|set_temp_dir_path', { rid: this.rid, path: p });
  }
  setIconAsTemplate(asTemplate) {
    return invoke('plugin:tray|set_icon_as_template', { rid: this.rid, asTemplate: asTemplate });
  }
  setShowMenuOnLeftClick(onLeft) {
    return invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft: onLeft });
  }
}

const tray = { TrayIcon: TrayIcon };
