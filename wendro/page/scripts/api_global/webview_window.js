// window.__WENDRO__.webviewWindow: a window together with its one web view of the same label.
//
// Argument shapes:
//   webview:  create_webview_window {options: {label, ...}}; the rest as for windows and web
//             views.

class WebviewWindow extends Window {
  constructor(label, options) {
    super(label, { skip: true });
    this.window = this;
    if (options && !options.skip) {
      announceCreation(this, invoke('plugin:webview|create_webview_window', {
        options: Object.assign({}, options, { parent: parentLabel(options.parent), label: label }),
      }));
    }
  }
  static getByLabel(label) {
    return findByLabel(getAllWebviewWindows(), label);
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
