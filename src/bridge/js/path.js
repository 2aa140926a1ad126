// Path separators of the host's operating system, for the page's path helpers.
(function () {
  'use strict';
  var plugins = window.__BRIDGE_INTERNALS__.plugins;
  if (Object.prototype.hasOwnProperty.call(plugins, 'path')) return;
  Object.defineProperty(plugins, 'path', {
    value: Object.freeze({ sep: __TEMPLATE_path_separator__, delimiter: __TEMPLATE_path_delimiter__ }),
    writable: false, enumerable: false, configurable: false
  });
})();
