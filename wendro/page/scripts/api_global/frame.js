// window.__WENDRO__: the page API over the bridge.
//
// Every function ends in invoke("plugin:<module>|<command>", args); keys of the arguments
// that the native side reads are lower camel case. Each namespace is a file of its own in
// this folder, with the argument shapes of its commands at its top. The build joins them,
// in the order that wendro/page/CMakeLists.txt gives, in place of the marker line below
// (cmake/JoinScriptParts.cmake), into one script that is injected as api_global.js. They
// share this function's scope: a part may use the names that an earlier part declares.
(function () {
  'use strict';

  const internals = window.__WENDRO_INTERNALS__;
  if (!internals) return;

  // @parts@
})();
