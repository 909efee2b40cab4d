// window.__WENDRO__.app.
//
// Argument shapes:
//   app:      version, name, wendro_version, identifier, bundle_type, app_show, app_hide,
//             default_window_icon, fetch_data_store_identifiers: {}; set_app_theme {theme};
//             set_dock_visibility {visible}; remove_data_store {uuid};
//             register_listener {event, handler}; remove_listener {event, channelId}.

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
