// Page side of the event extension: lets the page drop one of its listeners
// before it tells the host to forget it.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__')) return;

  function unregisterListener(event, eventId) {
    var listeners = window.__internal_unstable_listeners_object_id__;
    var byName = listeners && listeners[event];
    var record = byName && byName[eventId];
    if (!record) return;
    window.__BRIDGE_INTERNALS__.unregisterCallback(record.handlerId);
    delete byName[eventId];
  }

  Object.defineProperty(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__', {
    value: Object.freeze({ unregisterListener: unregisterListener }),
    writable: false, enumerable: false, configurable: false
  });
})();
