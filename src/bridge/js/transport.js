// Transport: carries a request message to the host. The bridge endpoint (a
// POST to the host's "ipc" scheme) is tried first; once it fails in this
// document, every request goes through the web view's message channel.
//
// The invoke key lives only in this closure, and no page code may ever be
// handed it, nor an object that holds it:
// - every built-in that handles the key, or the request it travels with, is
//   taken here, before the page's own scripts run, and is called without a
//   later lookup (reading the answer needs neither and uses the page's own);
// - the objects that hold the key (headers, fetch's init, the fallback text's
//   parts) have no prototype, so accessors the page puts on Object.prototype
//   never run on them, neither when the key is stored nor when fetch() reads
//   its options;
// - the key is added to the fallback text after the JSON encoding, so the
//   encoder's conversions (instanceof, toJSON, the conversion member) never
//   see it or an object holding it.
(function () {
  'use strict';
  var internals = window.__BRIDGE_INTERNALS__;
  var hasOwn = Object.prototype.hasOwnProperty;
  if (hasOwn.call(internals, 'postMessage')) return;

  var invokeKey = __TEMPLATE_invoke_key__;
  var endpointBase = __TEMPLATE_endpoint_base__;

  // uncurryThis(method)(receiver, ...args) calls method on receiver without a
  // lookup of `call` at the time of the call.
  var uncurryThis = Function.prototype.bind.bind(Function.prototype.call);
  var fetchFromEndpoint = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  var HeadersClass = window.Headers;
  var headersForEach = uncurryThis(HeadersClass.prototype.forEach);
  var stringify = JSON.stringify;
  var sliceText = uncurryThis(String.prototype.slice);
  var toText = String;
  var encodeComponent = encodeURIComponent;
  var createObject = Object.create;
  var assign = Object.assign;
  var fromEntries = Object.fromEntries;
  var MapClass = Map;
  var mapEntries = uncurryThis(Map.prototype.entries);
  var Uint8ArrayClass = Uint8Array;
  var bytesFrom = uncurryThis(Uint8Array.from);
  var ArrayBufferClass = ArrayBuffer;
  var isView = ArrayBuffer.isView;
  var isArray = Array.isArray;
  var arrayFrom = Array.from;
  // The web view defines its message channel before any document script runs;
  // one that appears later is the page's own.
  var messageChannel = window.ipc;
  var postToChannel = messageChannel && typeof messageChannel.postMessage === 'function'
    ? uncurryThis(messageChannel.postMessage) : null;
  var reservedHeaders = createObject(null);
  reservedHeaders['content-type'] = true;
  reservedHeaders['bridge-callback'] = true;
  reservedHeaders['bridge-error'] = true;
  reservedHeaders['bridge-invoke-key'] = true;
  var endpointFailed = false;

  // JSON.stringify replacer: the value conversions of the payload encoding.
  // Values that are not objects pass untouched, without any page code.
  function toIpcValue(key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (value instanceof MapClass) return fromEntries(mapEntries(value));
    if (value instanceof Uint8ArrayClass) return arrayFrom(value);
    if (value instanceof ArrayBufferClass) return arrayFrom(new Uint8ArrayClass(value));
    if ('__BRIDGE_TO_IPC_KEY__' in value && typeof value.__BRIDGE_TO_IPC_KEY__ === 'function') {
      return value.__BRIDGE_TO_IPC_KEY__();
    }
    return value;
  }

  function encodePayload(payload) {
    var encoded = createObject(null);
    if (payload instanceof ArrayBufferClass || isView(payload)) {
      encoded.contentType = 'application/octet-stream';
      encoded.body = payload;
    } else if (isArray(payload)) {
      // An array of byte values travels as those bytes.
      encoded.contentType = 'application/octet-stream';
      encoded.body = bytesFrom(Uint8ArrayClass, payload);
    } else {
      encoded.contentType = 'application/json';
      encoded.body = stringify(payload, toIpcValue);
    }
    return encoded;
  }

  // The caller's headers as a record without a prototype, without the names
  // the bridge sets itself.
  function callerHeaders(options) {
    var record = createObject(null);
    var given = options && options.headers;
    if (!given) return record;
    headersForEach(new HeadersClass(given), function (value, name) {
      if (reservedHeaders[name] !== true) record[name] = value;
    });
    return record;
  }

  function sendThroughFallback(message) {
    if (!postToChannel) {
      internals.runCallback(message.error, 'the message channel is not available');
      return;
    }
    var options = assign(createObject(null), message.options);
    options.customProtocolIpcBlocked = endpointFailed;
    if (options.headers) options.headers = callerHeaders(options);
    var fields = createObject(null);
    fields.cmd = message.cmd;
    fields.callback = message.callback;
    fields.error = message.error;
    fields.options = options;
    fields.payload = message.payload;
    var text = stringify(fields, function (key, value) {
      return value === fields ? value : toIpcValue(key, value);
    });
    // `fields` always has its two callback ids, so the text is "{...}".
    postToChannel(messageChannel, sliceText(text, 0, -1) + ',"__BRIDGE_INVOKE_KEY__":' + stringify(invokeKey) + '}');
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
    headers['Bridge-Callback'] = toText(message.callback);
    headers['Bridge-Error'] = toText(message.error);
    headers['Bridge-Invoke-Key'] = invokeKey;
    var init = createObject(null);
    init.method = 'POST';
    init.body = encoded.body;
    init.headers = headers;
    var request = fetchFromEndpoint
      ? fetchFromEndpoint(endpointBase + encodeComponent(message.cmd), init)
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
