// window.__WENDRO__.webview, and webviewMethods that web-view windows share.
//
// Argument shapes:
//   webview:  {label} for queries and webview_close/webview_show/webview_hide;
//             set_webview_size/set_webview_position/set_webview_focus/set_webview_zoom/
//             set_webview_background_color/set_webview_auto_resize {label, value};
//             reparent {label, window}; clear_all_browsing_data {label}; print {label};
//             create_webview {windowLabel, options: {label, url, x, y, width, height, ...}};
//             get_all_webviews {} -> [{windowLabel, label}]; internal_toggle_devtools {}.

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
      announceCreation(this, invoke('plugin:webview|create_webview', {
        windowLabel: window.label,
        options: Object.assign({}, options, { label: label }),
      }));
    }
  }
  static getByLabel(label) {
    return findByLabel(getAllWebviews(), label);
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
