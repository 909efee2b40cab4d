// window.__WENDRO__.mocks: lets page code replace the bridge in its own tests; metadata()
// gives the other parts the current window and web view, mocked or real.

let mockHandler = null;
let mockMetadata = null;
let mockFileSrc = null;

const mocks = {
  mockIPC: function (handler) {
    mockHandler = handler;
  },
  mockWindows: function (current) {
    mockMetadata = {
      currentWindow: { label: current },
      currentWebview: { label: current },
    };
  },
  mockConvertFileSrc: function (osName) {
    mockFileSrc = osName;
  },
  clearMocks: function () {
    mockHandler = null;
    mockMetadata = null;
    mockFileSrc = null;
  },
};

function metadata() {
  return mockMetadata || internals.metadata;
}
