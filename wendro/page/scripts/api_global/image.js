// window.__WENDRO__.image.
//
// Argument shapes:
//   image:    new {rgba, width, height}; from_bytes {bytes}; from_path {path}; rgba {rid};
//             size {rid} -> {width, height}. Images are resources (rid).

class Image extends Resource {
  static new(rgba, width, height) {
    return invoke('plugin:image|new', { rgba: toBytes(rgba), width: width, height: height }).then(
      function (rid) {
        return new Image(rid);
      }
    );
  }
  static fromBytes(bytes) {
    return invoke('plugin:image|from_bytes', { bytes: toBytes(bytes) }).then(function (rid) {
      return new Image(rid);
    });
  }
  static fromPath(path) {
    return invoke('plugin:image|from_path', { path: path }).then(function (rid) {
      return new Image(rid);
    });
  }
  rgba() {
    return invoke('plugin:image|rgba', { rid: this.rid }).then(function (buffer) {
      return new Uint8Array(buffer);
    });
  }
  size() {
    return invoke('plugin:image|size', { rid: this.rid });
  }
}

function toBytes(data) {
  if (data instanceof Uint8Array) return Array.from(data);
  if (data instanceof ArrayBuffer) return Array.from(new Uint8Array(data));
  if (ArrayBuffer.isView(data)) {
    return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
  }
  return data;
}

// An icon argument: an Image by its rid, bytes as numbers, or a path as it is.
function transformImage(image) {
  if (image === null || image === undefined) return null;
  if (typeof image === 'string') return image;
  if (image instanceof Image) return image.rid;
  return toBytes(image);
}

const image = { Image: Image, transformImage: transformImage };
