// The stand-in's navigation-starting and accelerator-key event arguments:
// what the client may cancel before a document changes, and the keys it may
// keep from the browser's own handling.
#pragma once

#include "standin_com.h"

namespace standin {

struct NavigationStart {
  std::wstring uri;
  UINT64 navigation = 0;
  bool user_initiated = false;
  bool redirected = false;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
};

// Answers the interface and both of its continuations (Args2 and Args3, for
// the navigation's kind).
ICoreWebView2NavigationStartingEventArgs* new_navigation_starting_args(NavigationStart start);
bool navigation_cancelled(ICoreWebView2NavigationStartingEventArgs* args);
// "new", "back-or-forward" or "reload".
const char* navigation_kind_name(COREWEBVIEW2_NAVIGATION_KIND kind);

// COREWEBVIEW2_WEB_ERROR_STATUS by the name after its prefix
// ("HOST_NAME_NOT_RESOLVED"); false for a name the SDK does not have.
bool web_error_status_named(const std::string& name, COREWEBVIEW2_WEB_ERROR_STATUS* status);
const char* web_error_status_name(COREWEBVIEW2_WEB_ERROR_STATUS status);

ICoreWebView2AcceleratorKeyPressedEventArgs* new_key_args(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam);
bool key_handled(ICoreWebView2AcceleratorKeyPressedEventArgs* args);

}  // namespace standin
