// Notification polyfill: the page's Notification object, backed by the host's
// notification commands. Runs after the bridge script, so the bridge's invoke
// exists; it is looked up at each call all the same.
(function () {
  'use strict';

  var permission = 'default';

  function invoke(command, args) {
    return window.__BRIDGE_INTERNALS__.invoke(command, args);
  }

  // The host's prompt states mean "not decided yet" to a page.
  function pagePermission(state) {
    return state === 'prompt' || state === 'prompt-with-rationale' ? 'default' : state;
  }

  function Notification(title, options) {
    var opts = options === undefined || options === null ? {} : options;
    opts.title = title;
    Object.freeze(opts);
    // Fire and forget: a refusal surfaces as an unhandled rejection.
    invoke('plugin:notification|notify', { options: opts });
  }

  Object.defineProperty(Notification, 'requestPermission', {
    value: function requestPermission() {
      return invoke('plugin:notification|request_permission').then(function (state) {
        permission = pagePermission(state);
        return state;
      });
    },
    writable: true, enumerable: false, configurable: true
  });

  Object.defineProperty(Notification, 'permission', {
    get: function () { return permission; },
    set: function () { throw new Error('Readonly property'); },
    enumerable: true, configurable: false
  });

  Object.defineProperty(window, 'Notification', {
    value: Notification, writable: true, enumerable: false, configurable: true
  });

  // Settle the initial state without asking the host: nothing was granted yet.
  Promise.resolve().then(function () {
    permission = permission === 'granted' ? 'granted' : 'denied';
  });
})();
