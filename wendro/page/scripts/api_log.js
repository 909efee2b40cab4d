// window.__WENDRO__.log: records for the native log.
//   plugin:log|log {level, message, location?, file?, line?, keyValues?}
//   level: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
// attachLogger/attachConsole listen to the event "log://log" whose payload is
// {level, message}.
(function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const invoke = window.__WENDRO__.core.invoke;
  const listen = window.__WENDRO__.event.listen;

  const LogLevel = Object.freeze({ Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 });

  // The caller of the log function, from the stack: "file:line:column".
  function callerLocation() {
    const stack = new Error().stack;
    if (!stack) return undefined;
    const lines = stack.split('\n').map(function (l) {
      return l.trim();
    });
    // [this function, log, the level function, the caller]
    const line = lines[3] || lines[lines.length - 1];
    const at = line.indexOf('@');
    return at >= 0 ? line.slice(at + 1) : line.replace(/^at\s+/, '');
  }

  function log(level, message, options) {
    const location = callerLocation();
    const opts = options || {};
    return invoke('plugin:log|log', {
      level: level,
      message: message,
      location: location,
      file: opts.file,
      line: opts.line,
      keyValues: opts.keyValues,
    }).then(function () {});
  }

  function attachLogger(fn) {
    return listen('log://log', function (event) {
      const payload = event.payload || {};
      fn({ level: payload.level, message: payload.message });
    });
  }

  function attachConsole() {
    return attachLogger(function (record) {
      switch (record.level) {
        case LogLevel.Trace:
          console.log(record.message);
          break;
        case LogLevel.Debug:
          console.debug(record.message);
          break;
        case LogLevel.Info:
          console.info(record.message);
          break;
        case LogLevel.Warn:
          console.warn(record.message);
          break;
        case LogLevel.Error:
          console.error(record.message);
          break;
        default:
          console.log(record.message);
      }
    });
  }

  const api = {
    LogLevel: LogLevel,
    trace: function (message, options) {
      return log(LogLevel.Trace, message, options);
    },
    debug: function (message, options) {
      return log(LogLevel.Debug, message, options);
    },
    info: function (message, options) {
      return log(LogLevel.Info, message, options);
    },
    warn: function (message, options) {
      return log(LogLevel.Warn, message, options);
    },
    error: function (message, options) {
      return log(LogLevel.Error, message, options);
    },
    attachLogger: attachLogger,
    attachConsole: attachConsole,
  };
  Object.defineProperty(window.__WENDRO__, 'log', { value: Object.freeze(api), enumerable: true });
  return api;
})();
