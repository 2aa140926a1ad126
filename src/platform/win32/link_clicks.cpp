#include "platform/win32/link_clicks.h"

#include "util/url.h"

namespace mirvel::platform::win32 {

namespace {

// After the page's own listeners (bubbling, on window): a click the page
// handled itself (defaultPrevented), a modified or middle click, a link with
// a target or a download, and every same-origin link go on as before.
constexpr const char* kScript = R"JS((function (serviceOrigin) {
  if (location.origin !== serviceOrigin) return;
  var open = window.open.bind(window);
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.shiftKey || event.metaKey ||
        event.altKey) return;
    var link = event.target && event.target.closest ? event.target.closest('a[href], area[href]') : null;
    if (!link || link.hasAttribute('download')) return;
    var target = (link.getAttribute('target') || '').toLowerCase();
    if (target && target !== '_self' && target !== '_top' && target !== '_parent') return;
    var address = new URL(link.href, document.baseURI);
    if ((address.protocol !== 'https:' && address.protocol !== 'http:') || address.origin === serviceOrigin) return;
    event.preventDefault();
    open(address.href, '_blank', 'noopener');
  });
}))JS";

}  // namespace

std::string link_click_script(const std::string& service_url) {
  auto url = parse_url(service_url);
  std::string origin;
  if (url) {
    origin = url.value().scheme + "://" + url.value().host;
    if (url.value().port) origin += ":" + std::to_string(*url.value().port);
  }
  // A JSON string is a JavaScript string; an origin holds nothing to escape.
  return std::string(kScript) + "(\"" + origin + "\");";
}

}  // namespace mirvel::platform::win32
