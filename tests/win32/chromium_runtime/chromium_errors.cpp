#include "chromium_errors.h"

#include <string_view>

namespace chromium_double {

namespace {

struct Row {
  std::string_view net_error;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
};

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_web_error_status
// names each status by what went wrong; each row puts Chromium's error
// (net/base/net_error_list.h in Chromium's source) under the status whose
// description says the same thing. Rows marked "undocumented" have no
// status that says it; they take one the client is least likely to treat
// kindly, so a client that works here does not rely on a guess.
constexpr Row kRows[] = {
    {"net::ERR_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
    {"net::ERR_NAME_RESOLUTION_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
    // "a connection to the destination was not established"
    {"net::ERR_CONNECTION_REFUSED", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
    {"net::ERR_CONNECTION_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
    {"net::ERR_CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
    {"net::ERR_CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
    {"net::ERR_CONNECTION_TIMED_OUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
    {"net::ERR_TIMED_OUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
    {"net::ERR_INTERNET_DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
    {"net::ERR_NETWORK_CHANGED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
    {"net::ERR_ADDRESS_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
    {"net::ERR_CERT_COMMON_NAME_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
    {"net::ERR_CERT_DATE_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
    {"net::ERR_CERT_REVOKED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED},
    {"net::ERR_BAD_SSL_CLIENT_AUTH_CERT", COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS},
    {"net::ERR_TOO_MANY_REDIRECTS", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
    {"net::ERR_UNSAFE_REDIRECT", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
    {"net::ERR_INVALID_REDIRECT", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
    {"net::ERR_INVALID_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"net::ERR_INVALID_HTTP_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"net::ERR_RESPONSE_HEADERS_TRUNCATED", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    // Undocumented: a server that accepted the connection and closed it
    // without an answer.
    {"net::ERR_EMPTY_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"net::ERR_CONNECTION_CLOSED", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"net::ERR_PROXY_AUTH_REQUESTED", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED},
    // A navigation that was stopped or replaced.
    {"net::ERR_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
};

}  // namespace

COREWEBVIEW2_WEB_ERROR_STATUS web_error_status_of(const std::string& error_text, bool download) {
  // A navigation that became a download completes with CONNECTION_ABORTED
  // (the runtime team's answers: WebView2Feedback #2163, #4417).
  if (download) return COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  for (const auto& row : kRows)
    if (error_text == row.net_error) return row.status;
  // Any other certificate error: "the certificate is invalid".
  if (error_text.rfind("net::ERR_CERT_", 0) == 0 || error_text.rfind("net::ERR_SSL_", 0) == 0)
    return COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
  return COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR;
}

}  // namespace chromium_double
