// Addresses and askers a page can choose: whatever they are, nothing but a
// well-formed http(s) address may be sent to the browser, only the service's
// own documents in the main window get an in-app pop-up, an address is taken
// for one of the client's own host names only when its host is that name, no
// title a page gives can carry a bidirectional control into a window's title,
// and no file is saved without the user's unspent gesture in the service's
// main document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/external_address.h"
#include "platform/page_rules.h"
#include "util/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel::platform;
  if (size < 1) return 0;
  unsigned flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto split = rest.find('\n');
  std::string_view address = rest.substr(0, split);
  std::string_view asker = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
  constexpr std::string_view service = "https://app.mirvel.io/";

  // The asker doubles as the page the main frame is on.
  NavigationFacts navigation{address, service, (flags & 1) != 0, (flags & 2) != 0, asker};
  if (decide_navigation(navigation) == NavigationVerdict::open_in_browser && !opens_in_default_browser(address))
    std::abort();

  static const std::string names[] = {"mirvel.localhost", "ipc.localhost"};
  const std::string_view named = local_host_named(address, names);
  if (!named.empty()) {
    if (named.data() != names[0].data() && named.data() != names[1].data()) std::abort();
    auto url = mirvel::parse_url(address);
    if (!url.ok() || (url->host != named && url->host != std::string(named) + ".")) std::abort();
  }

  PopupFacts popup{address, service, asker, (flags & 4) != 0, (flags & 1) != 0, (flags & 8) != 0};
  switch (decide_popup(popup)) {
    case PopupVerdict::open_in_browser:
      if (!popup.user_initiated || !opens_in_default_browser(address)) std::abort();
      break;
    case PopupVerdict::in_app:
      if (!popup.asked_by_main_window || !same_origin(asker, service)) std::abort();
      break;
    case PopupVerdict::drop:
      break;
  }

  // Whatever title a page gives, no bidirectional control reaches the window.
  const std::string title = popup_window_title(asker, address, service);
  for (std::string_view control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067",
                                   "\u2068", "\u2069"})
    if (title.find(control) != std::string::npos) std::abort();

  // The asker doubles as the top document and, when flagged, the referrer.
  DownloadFacts download;
  download.address = address;
  download.service_url = service;
  download.top_document = asker;
  download.from_navigation = (flags & 16) != 0;
  download.user_gesture = (flags & 1) != 0;
  download.main_frame = (flags & 32) != 0;
  download.asker = (flags & 128) != 0 ? asker : std::string_view();
  download.unspent_user_input = (flags & 64) != 0;
  if (decide_download(download) == DownloadVerdict::save &&
      (!download.from_navigation || !download.user_gesture || !download.main_frame || !download.unspent_user_input ||
       !same_origin(asker, service)))
    std::abort();
  return 0;
}
