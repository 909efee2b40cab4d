// window.__WENDRO__.dpi: logical and physical sizes and positions. They travel as
// {type: "Logical"|"Physical", width, height} and {type: "Logical"|"Physical", x, y}.

class LogicalSize {
  constructor(width, height) {
    this.type = 'Logical';
    this.width = width;
    this.height = height;
  }
  toLogical() {
    return this;
  }
  toPhysical(scaleFactor) {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  }
  [SERIALIZE_TO_IPC_FN]() {
    return { type: 'Logical', width: this.width, height: this.height };
  }
}

class PhysicalSize {
  constructor(width, height) {
    if (width !== null && typeof width === 'object') {
      height = width.height;
      width = width.width;
    }
    this.type = 'Physical';
    this.width = width;
    this.height = height;
  }
  toPhysical() {
    return this;
  }
  toLogical(scaleFactor) {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
  [SERIALIZE_TO_IPC_FN]() {
    return { type: 'Physical', width: this.width, height: this.height };
  }
}

class LogicalPosition {
  constructor(x, y) {
    this.type = 'Logical';
    this.x = x;
    this.y = y;
  }
  toLogical() {
    return this;
  }
  toPhysical(scaleFactor) {
    return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
  }
  [SERIALIZE_TO_IPC_FN]() {
    return { type: 'Logical', x: this.x, y: this.y };
  }
}

class PhysicalPosition {
  constructor(x, y) {
    if (x !== null && typeof x === 'object') {
      y = x.y;
      x = x.x;
    }
    this.type = 'Physical';
    this.x = x;
    this.y = y;
  }
  toPhysical() {
    return this;
  }
  toLogical(scaleFactor) {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }
  [SERIALIZE_TO_IPC_FN]() {
    return { type: 'Physical', x: this.x, y: this.y };
  }
}

// Either kind of size or position.
class Size {
  constructor(size) {
    this.size = size;
  }
  toLogical(scaleFactor) {
    return this.size.toLogical(scaleFactor);
  }
  toPhysical(scaleFactor) {
    return this.size.toPhysical(scaleFactor);
  }
  [SERIALIZE_TO_IPC_FN]() {
    return this.size[SERIALIZE_TO_IPC_FN]();
  }
}

class Position {
  constructor(position) {
    this.position = position;
  }
  toLogical(scaleFactor) {
    return this.position.toLogical(scaleFactor);
  }
  toPhysical(scaleFactor) {
    return this.position.toPhysical(scaleFactor);
  }
  [SERIALIZE_TO_IPC_FN]() {
    return this.position[SERIALIZE_TO_IPC_FN]();
  }
}

const dpi = {
  LogicalSize: LogicalSize,
  PhysicalSize: PhysicalSize,
  LogicalPosition: LogicalPosition,
  PhysicalPosition: PhysicalPosition,
  Size: Size,
  Position: Position,
};
