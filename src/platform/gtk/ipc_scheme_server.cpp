/*
 * Turns requests on the scheme into EndpointRequest values and gives the answers back to WebKit on
 * the loop thread. on_scheme_request() collects everything but the body, which read_next_chunk()
 * and on_chunk_read() fetch by calling each other in turn; hand_on() then dispatches the request
 * with a responder. The responder claims its PendingAnswer and runs finish(), directly or through
 * the queue.
 */
#include "platform/gtk/ipc_scheme_server.h"

#include <atomic>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/endpoint_answers.h"
#include "platform/gtk/glib_owners.h"
#include "platform/gtk/request_path.h"

namespace mirvel::platform::gtk {

// State held jointly by the server, each context it serves and each body read in progress. A
// callback that arrives after the server is destroyed therefore still finds valid memory, sees
// serving as false and stops.
struct IpcSchemeServer::Shared {
  std::shared_ptr<LoopTaskQueue> queue;
  LabelOf label_of;
  Dispatch dispatch;
  bool serving = true;  // touched on the loop thread only
};

namespace {

using Shared = IpcSchemeServer::Shared;
constexpr gsize kReadChunk = 64 * 1024;

// One request waiting for its answer. The answer may come from any thread;
// the request object itself is only ever touched on the loop thread.
class PendingAnswer {
 public:
  PendingAnswer(GRef<WebKitURISchemeRequest> request, std::shared_ptr<LoopTaskQueue> queue)
      : request_(std::move(request)), queue_(std::move(queue)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  ~PendingAnswer() {
    // finish() leaves request_ empty, so an answered request needs nothing here. On the loop
    // thread the GRef member drops an unanswered one itself.
    if (!request_ || queue_->on_loop_thread()) return;
    // Never unreference a WebKit object off the loop thread: hand the
    // reference over, or keep it for good once the loop has ended.
    WebKitURISchemeRequest* raw = request_.release();
    queue_->post([raw] { g_object_unref(raw); });
  }

  // Claims the single answer; false when it was given already.
  bool claim() { return !answered_.exchange(true); }
  const std::shared_ptr<LoopTaskQueue>& queue() const { return queue_; }
  void finish(const EndpointResponse& response);

 private:
  GRef<WebKitURISchemeRequest> request_;
  std::shared_ptr<LoopTaskQueue> queue_;
  std::atomic<bool> answered_{false};
};

// The sizes are compared first because the views need not be null-terminated and the comparison is
// bounded by a's length: "content-type" matches "Content-Type", "Content-Type2" does not.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Runs on the loop thread, once, after claim() has succeeded. g_bytes_new() copies the body, so
// the stream does not depend on the response outliving this call.
void PendingAnswer::finish(const EndpointResponse& response) {
  GBytesRef bytes(g_bytes_new(response.body.data(), response.body.size()));
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GRef<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // An unsuitable header is left out on its own; the rest of the answer still goes to the page.
    if (name.empty() || !is_header_safe(name) || !is_header_safe(value)) continue;
    // The page sees Content-Type only when it is in the header map too.
    if (same_name(name, "Content-Type")) webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    // Appending instead of replacing keeps repeated names, such as two Vary headers, as separate
    // entries.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request_.get(), answer.get());
  request_.reset();
}

// The claim is made on the calling thread before anything is posted, so when two threads answer at
// once only one reaches finish() and the other's response is dropped. The posted task holds its
// own reference to pending, which keeps the request alive until the loop gets to it.
EndpointResponder make_responder(std::shared_ptr<PendingAnswer> pending) {
  return [pending = std::move(pending)](EndpointResponse response) {
    if (!pending->claim()) return;
    if (pending->queue()->on_loop_thread()) return pending->finish(response);
    pending->queue()->post([pending, response = std::move(response)] { pending->finish(response); });
  };
}

HeaderList request_headers(WebKitURISchemeRequest* request) {
  HeaderList headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (soup_headers == nullptr) return headers;
  soup_message_headers_foreach(
      soup_headers,
      [](const char* name, const char* value, gpointer out) {
        static_cast<HeaderList*>(out)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

// Reads a request body chunk by chunk without blocking the loop, then hands
// the complete request on.
struct BodyRead {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<PendingAnswer> pending;
  GRef<GInputStream> stream;
  EndpointRequest request;
};

void hand_on(std::shared_ptr<Shared> shared, EndpointRequest request, std::shared_ptr<PendingAnswer> pending) {
  // When the server has stopped, the request is dropped without an answer; releasing pending only
  // gives up the reference.
  if (!shared->serving || !shared->dispatch) return;
  shared->dispatch(std::move(request), make_responder(std::move(pending)));
}

void answer_now(const std::shared_ptr<PendingAnswer>& pending, EndpointResponse response) {
  make_responder(pending)(std::move(response));
}

void read_next_chunk(std::unique_ptr<BodyRead> read);

void on_chunk_read(GObject* source, GAsyncResult* result, gpointer raw) {
  // Takes back the ownership that read_next_chunk() gave to GLib, so every return below frees the
  // read unless another chunk is requested.
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(raw));
  GError* error = nullptr;
  GBytesRef chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error));
  GErrorOwner error_owner(error);
  // Checked before the result is used, since the server may have been destroyed while the read was
  // under way.
  if (!read->shared->serving) return;
  if (!chunk) {
    std::string message = "unable to read the request body: ";
    message += error != nullptr ? error->message : "unknown error";
    return answer_now(read->pending, plain_text_answer(500, message));
  }
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk.get(), &size));
  // An empty chunk marks the end of the stream. A body of 150 KiB needs at least three chunks (64,
  // 64 and 22 KiB) and then the empty one; a stream with no bytes comes here on its first read.
  if (size == 0) return hand_on(read->shared, std::move(read->request), read->pending);
  // Tested before the chunk is added, so the collected body never exceeds the limit; a body of
  // exactly the limit is accepted.
  if (read->request.body.size() + size > kMaxEndpointBodyBytes)
    return answer_now(read->pending, plain_text_answer(413, "request body too large"));
  read->request.body.insert(read->request.body.end(), data, data + size);
  read_next_chunk(std::move(read));
}

void read_next_chunk(std::unique_ptr<BodyRead> read) {
  // Fetched before the call below because read.release() empties the pointer and the order in
  // which arguments are evaluated is unspecified. From there until on_chunk_read() runs, the
  // pending operation owns the read.
  GInputStream* stream = read->stream.get();
  g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk_read, read.release());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer raw) {
  const auto& shared = *static_cast<std::shared_ptr<Shared>*>(raw);
  // WebKit only lends the request to this handler; the reference held here lets the answer come
  // long after it returns.
  auto pending = std::make_shared<PendingAnswer>(share_ref(request), shared->queue);
  if (!shared->serving) return;

  EndpointRequest endpoint;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  endpoint.method = method != nullptr ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  endpoint.path = request_path(uri != nullptr ? uri : "");
  endpoint.headers = request_headers(request);
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request); view != nullptr && shared->label_of)
    endpoint.webview_label = shared->label_of(view);

  GRef<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  // A request without a body stream is dispatched at once, with an empty body.
  if (!body) return hand_on(shared, std::move(endpoint), std::move(pending));
  read_next_chunk(std::unique_ptr<BodyRead>(new BodyRead{shared, std::move(pending), std::move(body), std::move(endpoint)}));
}

void release_shared(gpointer raw) { delete static_cast<std::shared_ptr<Shared>*>(raw); }

}  // namespace

IpcSchemeServer::IpcSchemeServer(std::shared_ptr<LoopTaskQueue> queue, LabelOf label_of, Dispatch dispatch)
    : shared_(std::make_shared<Shared>(Shared{std::move(queue), std::move(label_of), std::move(dispatch)})) {}

IpcSchemeServer::~IpcSchemeServer() {
  // Contexts and unfinished reads may keep the shared state longer than this object, so it is
  // switched off, not just released. Clearing the two functions also frees whatever they captured.
  // This must happen on the loop thread, as serving is not synchronised.
  shared_->serving = false;
  shared_->dispatch = nullptr;
  shared_->label_of = nullptr;
}

void IpcSchemeServer::serve_on(WebKitWebContext* context) {
  // Each context gets its own heap-allocated shared_ptr to the same state, which release_shared()
  // deletes when WebKit drops the registration.
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_scheme_request, new std::shared_ptr<Shared>(shared_),
                                         release_shared);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
}

}  // namespace mirvel::platform::gtk
