// window.__WENDRO__: the page API over the bridge.
//
// Every function ends in invoke("plugin:<module>|<command>", args). Argument shapes that the
// native side reads (keys are lower camel case):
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
//   webview:  {label} for queries and webview_close/webview_show/webview_hide;
//             set_webview_size/set_webview_position/set_webview_focus/set_webview_zoom/
//             set_webview_background_color/set_webview_auto_resize {label, value};
//             reparent {label, window}; clear_all_browsing_data {label}; print {label};
//             create_webview {windowLabel, options: {label, url, x, y, width, height, ...}};
//             create_webview_window {options: {label, ...}}; get_all_webviews {} ->
//             [{windowLabel, label}]; internal_toggle_devtools {}.
//   event:    listen {event, target, handler}; unlisten {event, eventId}; emit {event, payload};
//             emit_to {target, event, payload}. Targets: {kind: "Any"|"App"} or
//             {kind: "AnyLabel"|"Window"|"Webview"|"WebviewWindow", label}.
//   app:      version, name, wendro_version, identifier, bundle_type, app_show, app_hide,
//             default_window_icon, fetch_data_store_identifiers: {}; set_app_theme {theme};
//             set_dock_visibility {visible}; remove_data_store {uuid};
//             register_listener {event, handler}; remove_listener {event, channelId}.
//   path:     resolve_directory {directory, path?} with the BaseDirectory numbers below;
//             resolve {paths}; normalize {path}; join {paths}; dirname {path};
//             extname {path}; basename {path, ext?}; is_absolute {path}.
//   image:    new {rgba, width, height}; from_bytes {bytes}; from_path {path}; rgba {rid};
//             size {rid} -> {width, height}. Images are resources (rid).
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
//   tray:     new {options, handler} -> [rid, id] (clicks reach the handler as {type: "Click",
//             id, position, rect, button, buttonState}); get_by_id/remove_by_id {id}; set_icon
//             {rid, icon}; set_menu {rid, menu: [rid, kind]|null}; set_tooltip {rid, tooltip};
//             set_title {rid, title}; set_visible {rid, visible}; set_temp_dir_path {rid, path};
//             set_icon_as_template {rid, asTemplate}; set_show_menu_on_left_click {rid, onLeft}.
//   resources: close {rid}.
(function () {
  'use strict';

  const internals = window.__WENDRO_INTERNALS__;
  if (!internals) return;

  // ---------------------------------------------------------------------------------------
  // mocks: lets page code replace the bridge in its own tests.
  let mockHandler = null;
  let mockMetadata = null;
  let mockFileSrc = null;

  const mocks = {
    mockIPC: function (handler) {
      mockHandler = handler;
    },
    mockWindows: function (current) {
      mockMetadata = {
        currentWindow: { label: current },
        currentWebview: { label: current },
      };
    },
    mockConvertFileSrc: function (osName) {
      mockFileSrc = osName;
    },
    clearMocks: function () {
      mockHandler = null;
      mockMetadata = null;
      mockFileSrc = null;
    },
  };

  function metadata() {
    return mockMetadata || internals.metadata;
  }

  // ---------------------------------------------------------------------------------------
  // core
  const SERIALIZE_TO_IPC_FN = '__WENDRO_TO_IPC_KEY__';

  function invoke(cmd, args, options) {
    if (args === undefined) args = {};
    if (mockHandler) {
      return Promise.resolve().then(function () {
        return mockHandler(cmd, args, options);
      });
    }
    return internals.invoke(cmd, args, options);
  }

  function transformCallback(callback, once) {
    return internals.transformCallback(callback, once === true);
  }

  function convertFileSrc(filePath, protocol) {
    if (protocol === undefined) protocol = 'asset';
    if (mockFileSrc === 'windows' || mockFileSrc === 'android') {
      return 'http://' + protocol + '.localhost/' + encodeURIComponent(filePath);
    }
    return internals.convertFileSrc(filePath, protocol);
  }

  // Receives a stream of messages from a command. Messages carry an index; they are handed to
  // the handler in index order, and the callback goes once the end marker and every message
  // before it have arrived.
  class Channel {
    constructor(onmessage) {
      let handler = typeof onmessage === 'function' ? onmessage : function () {};
      let nextIndex = 0;
      let endIndex = null;
      const pending = new Map();
      const self = this;
      Object.defineProperty(this, 'onmessage', {
        get: function () {
          return handler;
        },
        set: function (h) {
          handler = h;
        },
      });
      const finishIfDone = function () {
        if (endIndex !== null && nextIndex >= endIndex) self.cleanupCallback();
      };
      this.id = transformCallback(function (raw) {
        if (raw === null || typeof raw !== 'object') return;
        const index = raw.index;
        if ('end' in raw) {
          endIndex = index;
          finishIfDone();
          return;
        }
        if (index !== nextIndex) {
          pending.set(index, raw.message);
          return;
        }
        handler(raw.message);
        nextIndex += 1;
        while (pending.has(nextIndex)) {
          const message = pending.get(nextIndex);
          pending.delete(nextIndex);
          handler(message);
          nextIndex += 1;
        }
        finishIfDone();
      });
    }

    cleanupCallback() {
      internals.unregisterCallback(this.id);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return '__CHANNEL__:' + this.id;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  // A native record held by id.
  class Resource {
    constructor(rid) {
      Object.defineProperty(this, '_rid', { value: rid, writable: true });
    }
    get rid() {
      return this._rid;
    }
    close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }
    unregister() {
      return invoke('plugin:' + this.plugin + '|remove_listener', {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  function addPluginListener(plugin, event, cb) {
    const handler = new Channel(cb);
    return invoke('plugin:' + plugin + '|register_listener', { event: event, handler: handler }).then(
      function () {
        return new PluginListener(plugin, event, handler.id);
      }
    );
  }

  function checkPermissions(plugin) {
    return invoke('plugin:' + plugin + '|check_permissions');
  }

  function requestPermissions(plugin) {
    return invoke('plugin:' + plugin + '|request_permissions');
  }

  function isWendro() {
    return !!window.isWendro;
  }

  const core = {
    invoke: invoke,
    transformCallback: transformCallback,
    convertFileSrc: convertFileSrc,
    Channel: Channel,
    Resource: Resource,
    PluginListener: PluginListener,
    addPluginListener: addPluginListener,
    checkPermissions: checkPermissions,
    requestPermissions: requestPermissions,
    isWendro: isWendro,
    SERIALIZE_TO_IPC_FN: SERIALIZE_TO_IPC_FN,
  };

  // ---------------------------------------------------------------------------------------
  // dpi
  class LogicalSize {
    constructor(width, height) {
      this.type = 'Logical';
      this.width = width;
      this.height = height;
    }
    toLogical() {
      return this;
    }
    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { type: 'Logical', width: this.width, height: this.height };
    }
  }

  class PhysicalSize {
    constructor(width, height) {
      if (width !== null && typeof width === 'object') {
        height = width.height;
        width = width.width;
      }
      this.type = 'Physical';
      this.width = width;
      this.height = height;
    }
    toPhysical() {
      return this;
    }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { type: 'Physical', width: this.width, height: this.height };
    }
  }

  class LogicalPosition {
    constructor(x, y) {
      this.type = 'Logical';
      this.x = x;
      this.y = y;
    }
    toLogical() {
      return this;
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { type: 'Logical', x: this.x, y: this.y };
    }
  }

  class PhysicalPosition {
    constructor(x, y) {
      if (x !== null && typeof x === 'object') {
        y = x.y;
        x = x.x;
      }
      this.type = 'Physical';
      this.x = x;
      this.y = y;
    }
    toPhysical() {
      return this;
    }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { type: 'Physical', x: this.x, y: this.y };
    }
  }

  // Either kind of size or position.
  class Size {
    constructor(size) {
      this.size = size;
    }
    toLogical(scaleFactor) {
      return this.size.toLogical(scaleFactor);
    }
    toPhysical(scaleFactor) {
      return this.size.toPhysical(scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return this.size[SERIALIZE_TO_IPC_FN]();
    }
  }

  class Position {
    constructor(position) {
      this.position = position;
    }
    toLogical(scaleFactor) {
      return this.position.toLogical(scaleFactor);
    }
    toPhysical(scaleFactor) {
      return this.position.toPhysical(scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return this.position[SERIALIZE_TO_IPC_FN]();
    }
  }

  const dpi = {
    LogicalSize: LogicalSize,
    PhysicalSize: PhysicalSize,
    LogicalPosition: LogicalPosition,
    PhysicalPosition: PhysicalPosition,
    Size: Size,
    Position: Position,
  };

  // ---------------------------------------------------------------------------------------
  // event
  const WendroEvent = Object.freeze({
    WINDOW_RESIZED: 'wendro://resize',
    WINDOW_MOVED: 'wendro://move',
    WINDOW_CLOSE_REQUESTED: 'wendro://close-requested',
    WINDOW_DESTROYED: 'wendro://destroyed',
    WINDOW_FOCUS: 'wendro://focus',
    WINDOW_BLUR: 'wendro://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'wendro://scale-change',
    WINDOW_THEME_CHANGED: 'wendro://theme-changed',
    WINDOW_CREATED: 'wendro://window-created',
    WEBVIEW_CREATED: 'wendro://webview-created',
    DRAG_ENTER: 'wendro://drag-enter',
    DRAG_OVER: 'wendro://drag-over',
    DRAG_DROP: 'wendro://drag-drop',
    DRAG_LEAVE: 'wendro://drag-leave',
  });

  function eventTarget(target) {
    if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
    if (target !== null && typeof target === 'object') return target;
    return { kind: 'Any' };
  }

  function unlisten(event, eventId) {
    window.__WENDRO_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
    return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  function listen(event, handler, options) {
    const target = eventTarget(options && options.target);
    return invoke('plugin:event|listen', {
      event: event,
      target: target,
      handler: transformCallback(handler),
    }).then(function (eventId) {
      return function () {
        return unlisten(event, eventId);
      };
    });
  }

  function once(event, handler, options) {
    return listen(
      event,
      function (eventData) {
        unlisten(event, eventData.id).catch(function () {});
        handler(eventData);
      },
      options
    );
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload }).then(function () {});
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: eventTarget(target),
      event: event,
      payload: payload,
    }).then(function () {});
  }

  const event = {
    WendroEvent: WendroEvent,
    listen: listen,
    once: once,
    emit: emit,
    emitTo: emitTo,
  };

  // ---------------------------------------------------------------------------------------
  // image
  class Image extends Resource {
    static new(rgba, width, height) {
      return invoke('plugin:image|new', { rgba: toBytes(rgba), width: width, height: height }).then(
        function (rid) {
          return new Image(rid);
        }
      );
    }
    static fromBytes(bytes) {
      return invoke('plugin:image|from_bytes', { bytes: toBytes(bytes) }).then(function (rid) {
        return new Image(rid);
      });
    }
    static fromPath(path) {
      return invoke('plugin:image|from_path', { path: path }).then(function (rid) {
        return new Image(rid);
      });
    }
    rgba() {
      return invoke('plugin:image|rgba', { rid: this.rid }).then(function (buffer) {
        return new Uint8Array(buffer);
      });
    }
    size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
  }

  function toBytes(data) {
    if (data instanceof Uint8Array) return Array.from(data);
    if (data instanceof ArrayBuffer) return Array.from(new Uint8Array(data));
    if (ArrayBuffer.isView(data)) {
      return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    }
    return data;
  }

  // An icon argument: an Image by its rid, bytes as numbers, or a path as it is.
  function transformImage(image) {
    if (image === null || image === undefined) return null;
    if (typeof image === 'string') return image;
    if (image instanceof Image) return image.rid;
    return toBytes(image);
  }

  const image = { Image: Image, transformImage: transformImage };

  // ---------------------------------------------------------------------------------------
  // window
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
        invoke('plugin:window|create', {
          options: Object.assign({}, options, { parent: parentLabel(options.parent), label: label }),
        })
          .then(() => this.emit('wendro://created'))
          .catch((e) => this.emit('wendro://error', e));
      }
    }

    static getByLabel(label) {
      return getAllWindows().then(function (windows) {
        return (
          windows.find(function (w) {
            return w.label === label;
          }) || null
        );
      });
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

  // ---------------------------------------------------------------------------------------
  // webview
  const webviewMethods = {
    _webviewCall(command, extra) {
      return invoke('plugin:webview|' + command, Object.assign({ label: this.label }, extra));
    },
    _webviewSet(command, value) {
      return this._webviewCall(command, { value: value }).then(function () {});
    },
    position() {
      return this._webviewCall('webview_position').then(function (p) {
        return new PhysicalPosition(p);
      });
    },
    size() {
      return this._webviewCall('webview_size').then(function (s) {
        return new PhysicalSize(s);
      });
    },
    close() {
      return this._webviewCall('webview_close').then(function () {});
    },
    setSize(size) {
      return this._webviewSet('set_webview_size', sizeArg(size));
    },
    setPosition(position) {
      return this._webviewSet('set_webview_position', sizeArg(position));
    },
    setFocus() {
      return this._webviewCall('set_webview_focus').then(function () {});
    },
    setAutoResize(autoResize) {
      return this._webviewSet('set_webview_auto_resize', autoResize);
    },
    hide() {
      return this._webviewCall('webview_hide').then(function () {});
    },
    show() {
      return this._webviewCall('webview_show').then(function () {});
    },
    setZoom(scaleFactor) {
      return this._webviewSet('set_webview_zoom', scaleFactor);
    },
    reparent(window) {
      return this._webviewCall('reparent', {
        window: typeof window === 'string' ? window : window.label,
      }).then(function () {});
    },
    clearAllBrowsingData() {
      return this._webviewCall('clear_all_browsing_data').then(function () {});
    },
    setBackgroundColor(color) {
      return this._webviewSet('set_webview_background_color', color);
    },
    print() {
      return this._webviewCall('print').then(function () {});
    },
  };

  class Webview {
    constructor(window, label, options) {
      this.window = window;
      this.label = label;
      this.listeners = Object.create(null);
      if (options && !options.skip) {
        invoke('plugin:webview|create_webview', {
          windowLabel: window.label,
          options: Object.assign({}, options, { label: label }),
        })
          .then(() => this.emit('wendro://created'))
          .catch((e) => this.emit('wendro://error', e));
      }
    }
    static getByLabel(label) {
      return getAllWebviews().then(function (all) {
        return (
          all.find(function (w) {
            return w.label === label;
          }) || null
        );
      });
    }
    static getCurrent() {
      return getCurrentWebview();
    }
    static getAll() {
      return getAllWebviews();
    }
  }
  Object.assign(Webview.prototype, webviewMethods, eventMethods('Webview'));

  function getCurrentWebview() {
    const m = metadata();
    return new Webview(new Window(m.currentWindow.label, { skip: true }), m.currentWebview.label, {
      skip: true,
    });
  }

  function getAllWebviews() {
    return invoke('plugin:webview|get_all_webviews').then(function (list) {
      return list.map(function (w) {
        return new Webview(new Window(w.windowLabel, { skip: true }), w.label, { skip: true });
      });
    });
  }

  const webview = {
    Webview: Webview,
    getCurrentWebview: getCurrentWebview,
    getAllWebviews: getAllWebviews,
  };

  // ---------------------------------------------------------------------------------------
  // webviewWindow: a window together with its one web view of the same label.
  class WebviewWindow extends Window {
    constructor(label, options) {
      super(label, { skip: true });
      this.window = this;
      if (options && !options.skip) {
        invoke('plugin:webview|create_webview_window', {
          options: Object.assign({}, options, { parent: parentLabel(options.parent), label: label }),
        })
          .then(() => this.emit('wendro://created'))
          .catch((e) => this.emit('wendro://error', e));
      }
    }
    static getByLabel(label) {
      return getAllWebviewWindows().then(function (all) {
        return (
          all.find(function (w) {
            return w.label === label;
          }) || null
        );
      });
    }
    static getCurrent() {
      return getCurrentWebviewWindow();
    }
    static getAll() {
      return getAllWebviewWindows();
    }
  }
  // Window methods win over the web view's of the same name (size, position, close, ...), as a
  // web-view window is first a window; the web view's are reachable under their command names.
  for (const name of Object.getOwnPropertyNames(webviewMethods)) {
    if (!(name in WebviewWindow.prototype)) {
      Object.defineProperty(WebviewWindow.prototype, name, { value: webviewMethods[name] });
    }
  }
  Object.assign(WebviewWindow.prototype, eventMethods('WebviewWindow'));

  function getCurrentWebviewWindow() {
    const m = metadata();
    return new WebviewWindow(m.currentWebview.label, { skip: true });
  }

  function getAllWebviewWindows() {
    return getAllWebviews().then(function (all) {
      return all
        .filter(function (w) {
          return w.label === w.window.label;
        })
        .map(function (w) {
          return new WebviewWindow(w.label, { skip: true });
        });
    });
  }

  const webviewWindow = {
    WebviewWindow: WebviewWindow,
    getCurrentWebviewWindow: getCurrentWebviewWindow,
    getAllWebviewWindows: getAllWebviewWindows,
  };

  // ---------------------------------------------------------------------------------------
  // app
  const app = {
    getVersion: function () {
      return invoke('plugin:app|version');
    },
    getName: function () {
      return invoke('plugin:app|name');
    },
    getWendroVersion: function () {
      return invoke('plugin:app|wendro_version');
    },
    getIdentifier: function () {
      return invoke('plugin:app|identifier');
    },
    getBundleType: function () {
      return invoke('plugin:app|bundle_type');
    },
    show: function () {
      return invoke('plugin:app|app_show').then(function () {});
    },
    hide: function () {
      return invoke('plugin:app|app_hide').then(function () {});
    },
    defaultWindowIcon: function () {
      return invoke('plugin:app|default_window_icon').then(function (rid) {
        return rid === null || rid === undefined ? null : new Image(rid);
      });
    },
    setTheme: function (theme) {
      return invoke('plugin:app|set_app_theme', { theme: theme === undefined ? null : theme });
    },
    setDockVisibility: function (visible) {
      return invoke('plugin:app|set_dock_visibility', { visible: visible });
    },
    fetchDataStoreIdentifiers: function () {
      return invoke('plugin:app|fetch_data_store_identifiers');
    },
    removeDataStore: function (uuid) {
      return invoke('plugin:app|remove_data_store', { uuid: uuid });
    },
    onBackButtonPress: function (handler) {
      return addPluginListener('app', 'back-button', handler);
    },
  };

  // ---------------------------------------------------------------------------------------
  // path
  const BaseDirectory = Object.freeze({
    Audio: 1,
    Cache: 2,
    Config: 3,
    Data: 4,
    LocalData: 5,
    Document: 6,
    Download: 7,
    Picture: 8,
    Public: 9,
    Video: 10,
    Resource: 11,
    Temp: 12,
    AppConfig: 13,
    AppData: 14,
    AppLocalData: 15,
    AppCache: 16,
    AppLog: 17,
    Desktop: 18,
    Executable: 19,
    Font: 20,
    Home: 21,
    Runtime: 22,
    Template: 23,
  });

  function directory(dir) {
    return function () {
      return invoke('plugin:path|resolve_directory', { directory: dir });
    };
  }

  const path = {
    BaseDirectory: BaseDirectory,
    appConfigDir: directory(BaseDirectory.AppConfig),
    appDataDir: directory(BaseDirectory.AppData),
    appLocalDataDir: directory(BaseDirectory.AppLocalData),
    appCacheDir: directory(BaseDirectory.AppCache),
    appLogDir: directory(BaseDirectory.AppLog),
    audioDir: directory(BaseDirectory.Audio),
    cacheDir: directory(BaseDirectory.Cache),
    configDir: directory(BaseDirectory.Config),
    dataDir: directory(BaseDirectory.Data),
    desktopDir: directory(BaseDirectory.Desktop),
    documentDir: directory(BaseDirectory.Document),
    downloadDir: directory(BaseDirectory.Download),
    executableDir: directory(BaseDirectory.Executable),
    fontDir: directory(BaseDirectory.Font),
    homeDir: directory(BaseDirectory.Home),
    localDataDir: directory(BaseDirectory.LocalData),
    pictureDir: directory(BaseDirectory.Picture),
    publicDir: directory(BaseDirectory.Public),
    resourceDir: directory(BaseDirectory.Resource),
    runtimeDir: directory(BaseDirectory.Runtime),
    templateDir: directory(BaseDirectory.Template),
    videoDir: directory(BaseDirectory.Video),
    tempDir: directory(BaseDirectory.Temp),
    resolveResource: function (resourcePath) {
      return invoke('plugin:path|resolve_directory', {
        directory: BaseDirectory.Resource,
        path: resourcePath,
      });
    },
    sep: function () {
      return internals.plugins.path.sep;
    },
    delimiter: function () {
      return internals.plugins.path.delimiter;
    },
    resolve: function () {
      return invoke('plugin:path|resolve', { paths: Array.from(arguments) });
    },
    normalize: function (p) {
      return invoke('plugin:path|normalize', { path: p });
    },
    join: function () {
      return invoke('plugin:path|join', { paths: Array.from(arguments) });
    },
    dirname: function (p) {
      return invoke('plugin:path|dirname', { path: p });
    },
    extname: function (p) {
      return invoke('plugin:path|extname', { path: p });
    },
    basename: function (p, ext) {
      return invoke('plugin:path|basename', { path: p, ext: ext });
    },
    isAbsolute: function (p) {
      return invoke('plugin:path|is_absolute', { path: p });
    },
  };

  // ---------------------------------------------------------------------------------------
  // menu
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

  // ---------------------------------------------------------------------------------------
  // tray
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

  // ---------------------------------------------------------------------------------------
  const api = {
    app: app,
    core: core,
    dpi: dpi,
    event: event,
    image: image,
    menu: menu,
    mocks: mocks,
    path: path,
    tray: tray,
    webview: webview,
    webviewWindow: webviewWindow,
    window: window_,
  };
  const root = {};
  for (const name of Object.keys(api)) {
    Object.defineProperty(root, name, { value: Object.freeze(api[name]), enumerable: true });
  }
  Object.defineProperty(window, '__WENDRO__', { value: root });
})();
