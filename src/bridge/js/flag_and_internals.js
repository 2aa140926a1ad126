// Flag and internals: tells the page that it runs inside the desktop shell
// and creates the object that holds the bridge's internals. Runs first.
(function () {
  'use strict';
  var hasOwn = Object.prototype.hasOwnProperty;
  if (!hasOwn.call(window, 'isDesktopShell')) {
    Object.defineProperty(window, 'isDesktopShell', {
      value: true, writable: false, enumerable: false, configurable: false
    });
  }
  if (!hasOwn.call(window, '__BRIDGE_INTERNALS__')) {
    // `plugins` stays an ordinary member: extensions add their page-side values to it.
    Object.defineProperty(window, '__BRIDGE_INTERNALS__', {
      value: { plugins: {} }, writable: false, enumerable: false, configurable: false
    });
  }
})();
