// Transport: carries a request message to the host. The bridge endpoint (a
// POST to the host's "ipc" scheme) is tried first; once it fails in this
// document, every request goes through the web view's message channel.
//
// The invoke key lives only in this closure. Everything that touches it
// (fetch, JSON.stringify, the message channel) is taken before the page's own
// scripts run, so a page that replaces those later never sees the key.
(function () {
  'use strict';
  var internals = window.__BRIDGE_INTERNALS__;
  var hasOwn = Object.prototype.hasOwnProperty;
  if (hasOwn.call(internals, 'postMessage')) return;

  var invokeKey = __TEMPLATE_invoke_key__;
  var endpointBase = __TEMPLATE_endpoint_base__;

  var fetchFromEndpoint = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  var HeadersClass = window.Headers;
  var stringify = JSON.stringify;
  var encodeComponent = encodeURIComponent;
  var messageChannel = window.ipc;
  var reservedHeaders = ['content-type', 'bridge-callback', 'bridge-error', 'bridge-invoke-key'];
  var endpointFailed = false;

  // JSON.stringify replacer: the value conversions of the payload encoding.
  function toIpcValue(key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && '__BRIDGE_TO_IPC_KEY__' in value &&
        typeof value.__BRIDGE_TO_IPC_KEY__ === 'function') {
      return value.__BRIDGE_TO_IPC_KEY__();
    }
    return value;
  }

  function encodePayload(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      return { contentType: 'application/octet-stream', body: payload };
    }
    if (Array.isArray(payload)) {
      // An array of byte values travels as those bytes.
      return { contentType: 'application/octet-stream', body: Uint8Array.from(payload) };
    }
    return { contentType: 'application/json', body: stringify(payload, toIpcValue) };
  }

  // The caller's headers as a plain record, without the names the bridge sets itself.
  function callerHeaders(options) {
    var record = {};
    var given = options && options.headers;
    if (!given) return record;
    new HeadersClass(given).forEach(function (value, name) {
      if (reservedHeaders.indexOf(name) === -1) record[name] = value;
    });
    return record;
  }

  function sendThroughFallback(message) {
    var options = Object.assign({}, message.options, { customProtocolIpcBlocked: endpointFailed });
    if (options.headers) options.headers = callerHeaders(options);
    var text = stringify({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
      __BRIDGE_INVOKE_KEY__: invokeKey
    }, toIpcValue);
    (messageChannel || window.ipc).postMessage(text);
  }

  function readAnswer(message, response) {
    var id = response.headers.get('Bridge-Response') === 'ok' ? message.callback : message.error;
    var mediaType = (response.headers.get('content-type') || '').split(',')[0].trim();
    var body;
    if (mediaType === 'application/json') body = response.json();
    else if (mediaType === 'text/plain') body = response.text();
    else body = response.arrayBuffer();
    return body.then(function (data) { return { id: id, data: data }; });
  }

  function sendThroughEndpoint(message) {
    var encoded = encodePayload(message.payload);
    var headers = callerHeaders(message.options);
    headers['Content-Type'] = encoded.contentType;
    headers['Bridge-Callback'] = String(message.callback);
    headers['Bridge-Error'] = String(message.error);
    headers['Bridge-Invoke-Key'] = invokeKey;
    var request = fetchFromEndpoint
      ? fetchFromEndpoint(endpointBase + encodeComponent(message.cmd), {
          method: 'POST', body: encoded.body, headers: headers
        })
      : Promise.reject(new Error('fetch is not available'));
    request
      .then(function (response) { return readAnswer(message, response); })
      .then(function (answer) {
        internals.runCallback(answer.id, answer.data);
      }, function (reason) {
        console.warn('The bridge endpoint failed (' + reason + '); ' +
                     'this document uses the message channel from now on.');
        endpointFailed = true;
        sendThroughFallback(message);
      });
  }

  function postMessage(message) {
    if (endpointFailed) sendThroughFallback(message);
    else sendThroughEndpoint(message);
  }

  Object.defineProperty(internals, 'postMessage', {
    value: postMessage, writable: false, enumerable: false, configurable: false
  });
})();
