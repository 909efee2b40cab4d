// window.__WENDRO__.updater: checking for, downloading and installing updates.
//   plugin:updater|check {headers?: [name, value][], timeout?, proxy?, target?, allowDowngrades?}
//     -> null | {rid, currentVersion, version, date, body, rawJson}
//   plugin:updater|download {onEvent: Channel, rid, headers?, timeout?} -> rid of the package
//   plugin:updater|download_and_install {onEvent: Channel, rid, headers?, timeout?} -> null
//   plugin:updater|install {updateRid, bytesRid} -> null
//   plugin:resources|close {rid}
// The channel receives {event: "Started", data: {contentLength}},
// {event: "Progress", data: {chunkLength}} and {event: "Finished"}.
(function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const core = window.__WENDRO__.core;
  const invoke = core.invoke;

  // Headers go as [name, value] pairs of a page Headers object: names in lower case,
  // repeated names joined into one value.
  function convertHeaders(options) {
    const copy = Object.assign({}, options);
    if (copy.headers) copy.headers = Array.from(new Headers(copy.headers).entries());
    return copy;
  }

  class Update extends core.Resource {
    constructor(metadata) {
      super(metadata.rid);
      this.available = true;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
      Object.defineProperty(this, '_downloadedBytes', { value: null, writable: true });
    }

    download(onEvent, options) {
      const self = this;
      const channel = new core.Channel(onEvent);
      return invoke(
        'plugin:updater|download',
        Object.assign({ onEvent: channel, rid: this.rid }, convertHeaders(options))
      ).then(function (bytesRid) {
        self._downloadedBytes = new core.Resource(bytesRid);
      });
    }

    install() {
      if (!this._downloadedBytes) {
        return Promise.reject(new Error('Update.install called before Update.download'));
      }
      const self = this;
      return invoke('plugin:updater|install', {
        updateRid: this.rid,
        bytesRid: this._downloadedBytes.rid,
      }).then(function () {
        self._downloadedBytes = null;
      });
    }

    downloadAndInstall(onEvent, options) {
      const channel = new core.Channel(onEvent);
      return invoke(
        'plugin:updater|download_and_install',
        Object.assign({ onEvent: channel, rid: this.rid }, convertHeaders(options))
      ).then(function () {});
    }

    close() {
      const self = this;
      const bytes = this._downloadedBytes;
      const first = bytes ? bytes.close() : Promise.resolve();
      return first.then(function () {
        self._downloadedBytes = null;
        return core.Resource.prototype.close.call(self);
      });
    }
  }

  function check(options) {
    return invoke('plugin:updater|check', convertHeaders(options)).then(function (metadata) {
      return metadata ? new Update(metadata) : null;
    });
  }

  const api = { check: check, Update: Update };
  Object.defineProperty(window.__WENDRO__, 'updater', {
    value: Object.freeze(api),
    enumerable: true,
  });
  return api;
})();
