// Reads a POST to the bridge endpoint into a host request record. The steps
// run in a fixed order and stop at the first failure, whose message is the
// text the endpoint answers with.
#pragma once

#include <string>
#include <string_view>

#include "bridge/host_request.h"
#include "platform/backend.h"
#include "util/result.h"

namespace mirvel::bridge {

inline constexpr std::string_view kInvokeKeyHeader = "Bridge-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Bridge-Callback";
inline constexpr std::string_view kErrorHeader = "Bridge-Error";
inline constexpr std::string_view kResponseHeader = "Bridge-Response";
inline constexpr std::string_view kChannelIdHeader = "Bridge-Channel-Id";

inline constexpr std::string_view kOctetStream = "application/octet-stream";
inline constexpr std::string_view kJsonMediaType = "application/json";

// The media type of a Content-Type value: "type/subtype" in lower case, or
// nothing when the value is not a media type (RFC 9110 tokens, optional
// parameters after ";").
std::optional<std::string> media_type_essence(std::string_view content_type);

// Takes the request by value: the body and headers move into the record.
Result<HostRequest> parse_endpoint_request(platform::EndpointRequest request);

}  // namespace mirvel::bridge
