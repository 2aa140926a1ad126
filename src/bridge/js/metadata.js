// Metadata: the labels of the window and of the web view that hold this document.
(function () {
  'use strict';
  var internals = window.__BRIDGE_INTERNALS__;
  if (Object.prototype.hasOwnProperty.call(internals, 'metadata')) return;
  Object.defineProperty(internals, 'metadata', {
    value: {
      currentWindow: { label: __TEMPLATE_window_label__ },
      currentWebview: { label: __TEMPLATE_webview_label__ }
    },
    writable: false, enumerable: false, configurable: false
  });
})();
