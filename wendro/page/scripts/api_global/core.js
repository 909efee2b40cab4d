// window.__WENDRO__.core, and the helpers every other part builds on: invoke, Channel,
// Resource, plug-in listeners.
//
// Argument shapes:
//   resources: close {rid}.
//   <module>:  register_listener {event, handler}; remove_listener {event, channelId};
//              check_permissions and request_permissions {}.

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

// The item of `all` (a promise of a list) whose label is `label`, or null.
function findByLabel(all, label) {
  return all.then(function (items) {
    return (
      items.find(function (w) {
        return w.label === label;
      }) || null
    );
  });
}

// Tells `target`'s listeners how the command that creates it ended.
function announceCreation(target, creation) {
  creation
    .then(() => target.emit('wendro://created'))
    .catch((e) => target.emit('wendro://error', e));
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
