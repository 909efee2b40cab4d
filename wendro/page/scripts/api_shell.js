// window.__WENDRO__.shell: running programs.
//   plugin:shell|execute {program, args, options} -> {code, signal, stdout, stderr}
//   plugin:shell|spawn {program, args, options, onEvent: Channel} -> pid; the channel receives
//     {event: "Stdout"|"Stderr", payload: line}, {event: "Error", payload: text} and
//     {event: "Terminated", payload: {code, signal}}
//   plugin:shell|stdin_write {pid, buffer: text|number[]}; plugin:shell|kill {cmd: "killChild", pid}
//   plugin:shell|open {path, with?}
// options: {cwd?, env?, encoding?, sidecar: boolean}.
(function () {
  'use strict';
  if (!window.__WENDRO__) return undefined;
  const core = window.__WENDRO__.core;
  const invoke = core.invoke;

  // A minimal event emitter for Command and its stdout/stderr.
  class EventEmitter {
    constructor() {
      this._listeners = Object.create(null);
    }
    on(event, listener) {
      (this._listeners[event] = this._listeners[event] || []).push(listener);
      return this;
    }
    addListener(event, listener) {
      return this.on(event, listener);
    }
    once(event, listener) {
      const self = this;
      const wrapper = function (arg) {
        self.off(event, wrapper);
        listener(arg);
      };
      return this.on(event, wrapper);
    }
    off(event, listener) {
      const list = this._listeners[event];
      if (list) {
        this._listeners[event] = list.filter(function (l) {
          return l !== listener;
        });
      }
      return this;
    }
    removeListener(event, listener) {
      return this.off(event, listener);
    }
    removeAllListeners(event) {
      if (event) delete this._listeners[event];
      else this._listeners = Object.create(null);
      return this;
    }
    emit(event, arg) {
      const list = (this._listeners[event] || []).slice();
      for (const l of list) l(arg);
      return list.length > 0;
    }
    listenerCount(event) {
      return (this._listeners[event] || []).length;
    }
  }

  class Child {
    constructor(pid) {
      this.pid = pid;
    }
    write(data) {
      return invoke('plugin:shell|stdin_write', {
        pid: this.pid,
        buffer: typeof data === 'string' ? data : Array.from(data),
      });
    }
    kill() {
      return invoke('plugin:shell|kill', { cmd: 'killChild', pid: this.pid });
    }
  }

  class Command extends EventEmitter {
    constructor(program, args, options) {
      super();
      this.program = program;
      this.args = typeof args === 'string' ? [args] : args || [];
      this.options = options || {};
      this.stdout = new EventEmitter();
      this.stderr = new EventEmitter();
    }
    static create(program, args, options) {
      return new Command(program, args, options);
    }
    static sidecar(program, args, options) {
      const c = new Command(program, args, options);
      c.options.sidecar = true;
      return c;
    }
    spawn() {
      const self = this;
      const onEvent = new core.Channel(function (event) {
        switch (event.event) {
          case 'Error':
            self.emit('error', event.payload);
            break;
          case 'Terminated':
            self.emit('close', event.payload);
            break;
          case 'Stdout':
            self.stdout.emit('data', event.payload);
            break;
          case 'Stderr':
            self.stderr.emit('data', event.payload);
            break;
        }
      });
      return invoke('plugin:shell|spawn', {
        program: this.program,
        args: this.args,
        options: this.options,
        onEvent: onEvent,
      }).then(function (pid) {
        return new Child(pid);
      });
    }
    execute() {
      return invoke('plugin:shell|execute', {
        program: this.program,
        args: this.args,
        options: this.options,
      });
    }
  }

  function open(path, openWith) {
    return invoke('plugin:shell|open', { path: path, with: openWith });
  }

  const api = { Command: Command, Child: Child, EventEmitter: EventEmitter, open: open };
  Object.defineProperty(window.__WENDRO__, 'shell', { value: Object.freeze(api), enumerable: true });
  return api;
})();
