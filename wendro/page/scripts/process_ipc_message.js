function processIpcMessage(message) {
  // Binary payloads travel as they are.
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: message };
  }
  const data = JSON.stringify(message, function (_key, value) {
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
  });
  return { contentType: 'application/json', data: data };
}
