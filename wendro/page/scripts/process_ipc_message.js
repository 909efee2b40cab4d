(function () {
  // The serialiser's conversions: Maps become objects, bytes become arrays of numbers, and
  // an object with a conversion function (a Channel) becomes what that function gives.
  function convertSpecial(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (
      typeof value === 'object' &&
      value !== null &&
      '__WENDRO_TO_IPC_KEY__' in value &&
      typeof value['__WENDRO_TO_IPC_KEY__'] === 'function'
    ) {
      return value['__WENDRO_TO_IPC_KEY__']();
    }
    return value;
  }

  // Most messages are plain data: objects and arrays of strings, numbers, booleans and
  // null. For those the conversions change nothing, and JSON.stringify without them is
  // several times faster, so such a value is copied (each property read once, as the
  // serialiser reads it) and written without them. Anything else (another prototype, a
  // toJSON or conversion function anywhere on the chain, undefined, functions, a
  // "__proto__" key, more than 256 values in all) makes the copy give undefined, and the
  // message is written with the conversions as before (reading again what the copy read);
  // the text is the same either way.
  const objectPrototype = Object.prototype;
  const arrayPrototype = Array.prototype;

  function plainValue(value, budget) {
    const type = typeof value;
    if (type === 'string' || type === 'number' || type === 'boolean' || value === null) {
      return value;
    }
    return type === 'object' ? copyPlainData(value, budget) : undefined;
  }

  function copyPlainData(value, budget) {
    const proto = Object.getPrototypeOf(value);
    const isArray = proto === arrayPrototype && Array.isArray(value);
    if (!isArray && proto !== objectPrototype) return undefined;
    if ('toJSON' in value || '__WENDRO_TO_IPC_KEY__' in value) return undefined;
    if (isArray) {
      const length = value.length;
      if ((budget.left -= length + 1) < 0) return undefined;
      const out = new Array(length);
      for (let i = 0; i < length; i++) {
        const item = plainValue(value[i], budget);
        if (item === undefined) return undefined;
        out[i] = item;
      }
      return out;
    }
    const keys = Object.keys(value);
    if ((budget.left -= keys.length + 1) < 0) return undefined;
    const out = {};
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      // Assigning "__proto__" would set the copy's prototype instead of a property.
      if (key === '__proto__') return undefined;
      const item = plainValue(value[key], budget);
      if (item === undefined) return undefined;
      out[key] = item;
    }
    return out;
  }

  function serialise(message) {
    if (typeof message === 'object' && message !== null) {
      const plain = copyPlainData(message, { left: 256 });
      if (plain !== undefined) return JSON.stringify(plain);
    }
    return JSON.stringify(message, convertSpecial);
  }

  return function processIpcMessage(message) {
    // Binary payloads travel as they are.
    if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
      return { contentType: 'application/octet-stream', data: message };
    }
    return { contentType: 'application/json', data: serialise(message) };
  };
})()
