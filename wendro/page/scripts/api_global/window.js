// window.__WENDRO__.window, and what the web-view parts share with it: the Window class,
// eventMethods, sizeArg, parentLabel.
//
// Argument shapes:
//   window:   every command {label}; setters {label, value}. Sizes travel as
//             {type: "Logical"|"Physical", width, height}, positions as
//             {type: "Logical"|"Physical", x, y}. set_size_constraints {label, value:
//             {minWidth, minHeight, maxWidth, maxHeight}}; monitor_from_point {label, x, y};
//             set_icon value: image rid (number), encoded bytes (number[]) or a path (text);
//             request_user_attention value: "critical"|"informational"|null;
//             set_progress_bar value: {status, progress}; start_resize_dragging value: direction
//             text; set_cursor_icon value: text; set_theme value: "light"|"dark"|null;
//             create {options: {label, ...}}; get_all_windows {} -> label[]. Monitors answer
//             {name, position, size, workArea: {position, size}, scaleFactor} or null.

const UserAttentionType = Object.freeze({ Critical: 1, Informational: 2 });
const ProgressBarStatus = Object.freeze({
  None: 'none',
  Normal: 'normal',
  Indeterminate: 'indeterminate',
  Paused: 'paused',
  Error: 'error',
});

class CloseRequestedEvent {
  constructor(event) {
    this.event = event.event;
    this.id = event.id;
    this._preventDefault = false;
  }
  preventDefault() {
    this._preventDefault = true;
  }
  isPreventDefault() {
    return this._preventDefault;
  }
}

// A monitor as the window module answers it (physical pixels), with dpi objects in place
// of its plain positions and sizes; null stays null.
function monitorFrom(m) {
  if (m === null || m === undefined) return null;
  return {
    name: m.name,
    scaleFactor: m.scaleFactor,
    position: new PhysicalPosition(m.position),
    size: new PhysicalSize(m.size),
    workArea: { position: new PhysicalPosition(m.workArea.position), size: new PhysicalSize(m.workArea.size) },
  };
}

function sizeArg(size) {
  if (size && typeof size[SERIALIZE_TO_IPC_FN] === 'function') return size[SERIALIZE_TO_IPC_FN]();
  return size;
}

function dragDropListeners(listenFn, handler) {
  const unlistens = [
    listenFn(WendroEvent.DRAG_ENTER, function (e) {
      handler(
        Object.assign({}, e, {
          payload: {
            type: 'enter',
            paths: e.payload.paths,
            position: new PhysicalPosition(e.payload.position),
          },
        })
      );
    }),
    listenFn(WendroEvent.DRAG_OVER, function (e) {
      handler(
        Object.assign({}, e, {
          payload: { type: 'over', position: new PhysicalPosition(e.payload.position) },
        })
      );
    }),
    listenFn(WendroEvent.DRAG_DROP, function (e) {
      handler(
        Object.assign({}, e, {
          payload: {
            type: 'drop',
            paths: e.payload.paths,
            position: new PhysicalPosition(e.payload.position),
          },
        })
      );
    }),
    listenFn(WendroEvent.DRAG_LEAVE, function (e) {
      handler(Object.assign({}, e, { payload: { type: 'leave' } }));
    }),
  ];
  return Promise.all(unlistens).then(function (fns) {
    return function () {
      return Promise.all(
        fns.map(function (fn) {
          return fn();
        })
      );
    };
  });
}

// Event methods shared by windows, web views and web-view windows; `kind` names the target.
function eventMethods(kind) {
  return {
    listen(event, handler) {
      return listen(event, handler, { target: { kind: kind, label: this.label } });
    },
    once(event, handler) {
      return once(event, handler, { target: { kind: kind, label: this.label } });
    },
    emit(event, payload) {
      return emit(event, payload);
    },
    emitTo(target, event, payload) {
      return emitTo(target, event, payload);
    },
    onDragDropEvent(handler) {
      const self = this;
      return dragDropListeners(function (name, h) {
        return self.listen(name, h);
      }, handler);
    },
  };
}

class Window {
  constructor(label, options) {
    this.label = label;
    this.listeners = Object.create(null);
    if (options && !options.skip) {
      announceCreation(this, invoke('plugin:window|create', {
        options: Object.assign({}, options, { parent: parentLabel(options.parent), label: label }),
      }));
    }
  }

  static getByLabel(label) {
    return findByLabel(getAllWindows(), label);
  }
  static getCurrent() {
    return getCurrentWindow();
  }
  static getAll() {
    return getAllWindows();
  }
  static getFocusedWindow() {
    return getAllWindows().then(function (windows) {
      return Promise.all(
        windows.map(function (w) {
          return w.isFocused();
        })
      ).then(function (focused) {
        const i = focused.indexOf(true);
        return i < 0 ? null : windows[i];
      });
    });
  }

  _call(command, extra) {
    return invoke('plugin:window|' + command, Object.assign({ label: this.label }, extra));
  }
  _set(command, value) {
    return this._call(command, { value: value }).then(function () {});
  }

  // Queries.
  scaleFactor() {
    return this._call('scale_factor');
  }
  innerPosition() {
    return this._call('inner_position').then(function (p) {
      return new PhysicalPosition(p);
    });
  }
  outerPosition() {
    return this._call('outer_position').then(function (p) {
      return new PhysicalPosition(p);
    });
  }
  innerSize() {
    return this._call('inner_size').then(function (s) {
      return new PhysicalSize(s);
    });
  }
  outerSize() {
    return this._call('outer_size').then(function (s) {
      return new PhysicalSize(s);
    });
  }
  isFullscreen() {
    return this._call('is_fullscreen');
  }
  isMinimized() {
    return this._call('is_minimized');
  }
  isMaximized() {
    return this._call('is_maximized');
  }
  isFocused() {
    return this._call('is_focused');
  }
  isDecorated() {
    return this._call('is_decorated');
  }
  isResizable() {
    return this._call('is_resizable');
  }
  isMaximizable() {
    return this._call('is_maximizable');
  }
  isMinimizable() {
    return this._call('is_minimizable');
  }
  isClosable() {
    return this._call('is_closable');
  }
  isVisible() {
    return this._call('is_visible');
  }
  isEnabled() {
    return this._call('is_enabled');
  }
  isAlwaysOnTop() {
    return this._call('is_always_on_top');
  }
  title() {
    return this._call('title');
  }
  theme() {
    return this._call('theme');
  }
  currentMonitor() {
    return this._call('current_monitor').then(monitorFrom);
  }
  primaryMonitor() {
    return this._call('primary_monitor').then(monitorFrom);
  }
  availableMonitors() {
    return this._call('available_monitors').then(function (list) {
      return list.map(monitorFrom);
    });
  }
  monitorFromPoint(x, y) {
    return this._call('monitor_from_point', { x: x, y: y }).then(monitorFrom);
  }
  cursorPosition() {
    return this._call('cursor_position').then(function (p) {
      return new PhysicalPosition(p);
    });
  }

  // Operations.
  center() {
    return this._call('center').then(function () {});
  }
  requestUserAttention(requestType) {
    let value = null;
    if (requestType === UserAttentionType.Critical) value = 'critical';
    else if (requestType === UserAttentionType.Informational) value = 'informational';
    return this._set('request_user_attention', value);
  }
  setResizable(resizable) {
    return this._set('set_resizable', resizable);
  }
  setEnabled(enabled) {
    return this._set('set_enabled', enabled);
  }
  setMaximizable(maximizable) {
    return this._set('set_maximizable', maximizable);
  }
  setMinimizable(minimizable) {
    return this._set('set_minimizable', minimizable);
  }
  setClosable(closable) {
    return this._set('set_closable', closable);
  }
  setTitle(title) {
    return this._set('set_title', title);
  }
  maximize() {
    return this._call('maximize').then(function () {});
  }
  unmaximize() {
    return this._call('unmaximize').then(function () {});
  }
  toggleMaximize() {
    return this._call('toggle_maximize').then(function () {});
  }
  minimize() {
    return this._call('minimize').then(function () {});
  }
  unminimize() {
    return this._call('unminimize').then(function () {});
  }
  show() {
    return this._call('show').then(function () {});
  }
  hide() {
    return this._call('hide').then(function () {});
  }
  close() {
    return this._call('close').then(function () {});
  }
  destroy() {
    return this._call('destroy').then(function () {});
  }
  setDecorations(decorations) {
    return this._set('set_decorations', decorations);
  }
  setShadow(enable) {
    return this._set('set_shadow', enable);
  }
  setEffects(effects) {
    return this._set('set_effects', effects);
  }
  clearEffects() {
    return this._set('set_effects', null);
  }
  setAlwaysOnTop(alwaysOnTop) {
    return this._set('set_always_on_top', alwaysOnTop);
  }
  setAlwaysOnBottom(alwaysOnBottom) {
    return this._set('set_always_on_bottom', alwaysOnBottom);
  }
  setContentProtected(protected_) {
    return this._set('set_content_protected', protected_);
  }
  setSize(size) {
    return this._set('set_size', sizeArg(size));
  }
  setMinSize(size) {
    return this._set('set_min_size', size ? sizeArg(size) : null);
  }
  setMaxSize(size) {
    return this._set('set_max_size', size ? sizeArg(size) : null);
  }
  setSizeConstraints(constraints) {
    return this._set('set_size_constraints', constraints || {});
  }
  setPosition(position) {
    return this._set('set_position', sizeArg(position));
  }
  setFullscreen(fullscreen) {
    return this._set('set_fullscreen', fullscreen);
  }
  setSimpleFullscreen(fullscreen) {
    return this._set('set_simple_fullscreen', fullscreen);
  }
  setFocus() {
    return this._call('set_focus').then(function () {});
  }
  setFocusable(focusable) {
    return this._set('set_focusable', focusable);
  }
  setIcon(icon) {
    return this._set('set_icon', transformImage(icon));
  }
  setSkipTaskbar(skip) {
    return this._set('set_skip_taskbar', skip);
  }
  setCursorGrab(grab) {
    return this._set('set_cursor_grab', grab);
  }
  setCursorVisible(visible) {
    return this._set('set_cursor_visible', visible);
  }
  setCursorIcon(icon) {
    return this._set('set_cursor_icon', icon);
  }
  setBackgroundColor(color) {
    return this._set('set_background_color', color);
  }
  setCursorPosition(position) {
    return this._set('set_cursor_position', sizeArg(position));
  }
  setIgnoreCursorEvents(ignore) {
    return this._set('set_ignore_cursor_events', ignore);
  }
  startDragging() {
    return this._call('start_dragging').then(function () {});
  }
  startResizeDragging(direction) {
    return this._set('start_resize_dragging', direction);
  }
  setBadgeCount(count) {
    return this._set('set_badge_count', count === undefined ? null : count);
  }
  setBadgeLabel(label) {
    return this._set('set_badge_label', label === undefined ? null : label);
  }
  setOverlayIcon(icon) {
    return this._set('set_overlay_icon', icon ? transformImage(icon) : null);
  }
  setProgressBar(state) {
    return this._set('set_progress_bar', state);
  }
  setVisibleOnAllWorkspaces(visible) {
    return this._set('set_visible_on_all_workspaces', visible);
  }
  setTitleBarStyle(style) {
    return this._set('set_title_bar_style', style);
  }
  setTheme(theme) {
    return this._set('set_theme', theme === undefined ? null : theme);
  }
  internalToggleMaximize() {
    return this._call('internal_toggle_maximize').then(function () {});
  }

  // Window events.
  onResized(handler) {
    return this.listen(WendroEvent.WINDOW_RESIZED, function (e) {
      handler(Object.assign({}, e, { payload: new PhysicalSize(e.payload) }));
    });
  }
  onMoved(handler) {
    return this.listen(WendroEvent.WINDOW_MOVED, function (e) {
      handler(Object.assign({}, e, { payload: new PhysicalPosition(e.payload) }));
    });
  }
  // Runs `handler` when the window is asked to close; unless the handler calls
  // preventDefault on the event, the window is destroyed afterwards.
  onCloseRequested(handler) {
    const self = this;
    return this.listen(WendroEvent.WINDOW_CLOSE_REQUESTED, function (e) {
      const evt = new CloseRequestedEvent(e);
      Promise.resolve(handler(evt)).then(function () {
        if (!evt.isPreventDefault()) return self.destroy();
      });
    });
  }
  onFocusChanged(handler) {
    const self = this;
    return Promise.all([
      self.listen(WendroEvent.WINDOW_FOCUS, function (e) {
        handler(Object.assign({}, e, { payload: true }));
      }),
      self.listen(WendroEvent.WINDOW_BLUR, function (e) {
        handler(Object.assign({}, e, { payload: false }));
      }),
    ]).then(function (fns) {
      return function () {
        return Promise.all(
          fns.map(function (fn) {
            return fn();
          })
        );
      };
    });
  }
  onScaleChanged(handler) {
    return this.listen(WendroEvent.WINDOW_SCALE_FACTOR_CHANGED, function (e) {
      handler(
        Object.assign({}, e, {
          payload: { scaleFactor: e.payload.scaleFactor, size: new PhysicalSize(e.payload.size) },
        })
      );
    });
  }
  onThemeChanged(handler) {
    return this.listen(WendroEvent.WINDOW_THEME_CHANGED, handler);
  }
}
Object.assign(Window.prototype, eventMethods('Window'));

function parentLabel(parent) {
  if (parent === undefined || parent === null) return undefined;
  return typeof parent === 'string' ? parent : parent.label;
}

function getCurrentWindow() {
  return new Window(metadata().currentWindow.label, { skip: true });
}

function getAllWindows() {
  return invoke('plugin:window|get_all_windows').then(function (labels) {
    return labels.map(function (label) {
      return new Window(label, { skip: true });
    });
  });
}

const window_ = {
  Window: Window,
  CloseRequestedEvent: CloseRequestedEvent,
  UserAttentionType: UserAttentionType,
  ProgressBarStatus: ProgressBarStatus,
  LogicalSize: LogicalSize,
  PhysicalSize: PhysicalSize,
  LogicalPosition: LogicalPosition,
  PhysicalPosition: PhysicalPosition,
  getCurrentWindow: getCurrentWindow,
  getAllWindows: getAllWindows,
};
