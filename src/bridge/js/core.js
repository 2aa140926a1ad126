// Core: the pattern object, the routing step, convertFileSrc, the callback
// registry, invoke and the event delivery function, in that order.
(function () {
  'use strict';
  var internals = window.__BRIDGE_INTERNALS__;
  var hasOwn = Object.prototype.hasOwnProperty;
  if (hasOwn.call(internals, 'invoke')) return;

  var osName = __TEMPLATE_os_name__;
  var scheme = __TEMPLATE_scheme__;
  var routingPollMs = 50;

  function define(target, name, value) {
    Object.defineProperty(target, name, {
      value: value, writable: false, enumerable: false, configurable: false
    });
  }

  function deepFreeze(value) {
    Object.getOwnPropertyNames(value).forEach(function (name) {
      var member = value[name];
      if (member !== null && typeof member === 'object') deepFreeze(member);
    });
    return Object.freeze(value);
  }

  function freezePrototype() {
    __TEMPLATE_freeze_prototype__;
  }

  function definePattern() {
    define(internals, '__BRIDGE_PATTERN__', deepFreeze({ pattern: 'brownfield' }));
  }

  function defineRouting() {
    define(internals, 'ipc', Object.freeze(function ipc(message) {
      internals.postMessage(message);
    }));
  }

  function defineCommandApi() {
    var callbacks = new Map();

    function convertFileSrc(filePath, protocol) {
      var name = protocol === undefined ? 'asset' : protocol;
      var path = encodeURIComponent(filePath);
      return osName === 'windows'
        ? scheme + '://' + name + '.localhost/' + path
        : name + '://localhost/' + path;
    }

    function newCallbackId() {
      return crypto.getRandomValues(new Uint32Array(1))[0];
    }

    function transformCallback(handler, once) {
      var id = newCallbackId();
      callbacks.set(id, function (data) {
        if (once) callbacks.delete(id);
        if (handler) handler(data);
      });
      return id;
    }

    function unregisterCallback(id) {
      callbacks.delete(id);
    }

    function runCallback(id, data) {
      var callback = callbacks.get(id);
      if (callback) {
        callback(data);
      } else {
        console.warn('[MIRVEL] Couldn\'t find callback id ' + id + '. This might happen when the app ' +
                     'is reloaded while a request to the host was still being processed.');
      }
    }

    // Calls made before the routing step exists wait here, in order.
    var pendingCalls = [];
    var waitStarted = false;

    function routingExists() {
      return typeof internals.ipc === 'function';
    }

    function runPendingCallsWhenRoutingExists() {
      if (!routingExists()) {
        setTimeout(runPendingCallsWhenRoutingExists, routingPollMs);
        return;
      }
      pendingCalls.splice(0).forEach(function (message) { internals.ipc(message); });
    }

    function invoke(cmd, payload, options) {
      var args = payload === undefined ? {} : payload;
      return new Promise(function (resolve, reject) {
        var callback = transformCallback(function (data) {
          resolve(data);
          unregisterCallback(error);
        }, true);
        var error = transformCallback(function (data) {
          reject(data);
          unregisterCallback(callback);
        }, true);
        var message = { cmd: cmd, callback: callback, error: error, payload: args, options: options };
        if (routingExists()) {
          try {
            internals.ipc(message);
          } catch (failure) {
            // The payload could not be encoded: nothing was sent, so nothing will answer.
            unregisterCallback(callback);
            unregisterCallback(error);
            throw failure;
          }
          return;
        }
        pendingCalls.push(message);
        if (!waitStarted) {
          waitStarted = true;
          runPendingCallsWhenRoutingExists();
        }
      });
    }

    define(internals, 'convertFileSrc', convertFileSrc);
    define(internals, 'transformCallback', transformCallback);
    define(internals, 'unregisterCallback', unregisterCallback);
    define(internals, 'runCallback', runCallback);
    define(internals, 'callbacks', callbacks);
    define(internals, 'invoke', invoke);
  }

  function defineEventDelivery() {
    if (hasOwn.call(window, '__internal_unstable_listeners_function_id__')) return;
    define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
      var listeners = window.__internal_unstable_listeners_object_id__;
      var byName = listeners && listeners[eventData.event];
      if (!byName) return;
      ids.forEach(function (id) {
        var record = byName[id];
        if (!record) return;
        internals.runCallback(record.handlerId, { event: eventData.event, payload: eventData.payload, id: id });
      });
    });
  }

  freezePrototype();
  definePattern();
  defineRouting();
  defineCommandApi();
  defineEventDelivery();
})();
