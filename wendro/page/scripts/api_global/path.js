// window.__WENDRO__.path.
//
// Argument shapes:
//   path:     resolve_directory {directory, path?} with the BaseDirectory numbers below;
//             resolve {paths}; normalize {path}; join {paths}; dirname {path};
//             extname {path}; basename {path, ext?}; is_absolute {path}.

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
