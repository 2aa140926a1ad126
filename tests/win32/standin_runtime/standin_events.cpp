/*
 * Builds the event arguments, requests and responses that WebView2 event handlers work with, and
 * logs how resource requests were answered. The new_* functions fill a struct derived from
 * ObjectHead, point it at a static vtable and return it as an SDK interface; the vtable's
 * functions cast back with self<>() to reach the struct. A resource request goes to the handlers,
 * which may set a response or take a deferral. record_answer() then logs the outcome, called by
 * after_resource_request() without a deferral and by the deferral's Complete otherwise. The ids
 * answered so far sit in one set for the whole process.
 */
#include "standin_events.h"

#include <shlwapi.h>

#include <optional>
#include <set>

#include "standin_log.h"

namespace standin {

namespace {

// ---- headers ----------------------------------------------------------------

struct HeaderIterator : ObjectHead {
  // The iterator's own copy, so it does not depend on the collection it came from.
  Headers headers;
  // Index of the current header. A value of headers.size() means past the end, and MoveNext never
  // goes beyond that.
  std::size_t at = 0;
};

HRESULT STDMETHODCALLTYPE iterator_current(ICoreWebView2HttpHeadersCollectionIterator* it, LPWSTR* name,
                                           LPWSTR* value) {
  auto* self_ = self<HeaderIterator>(it);
  // Past the end neither out-parameter is written. Otherwise name and value are two separate
  // CoTaskMem allocations, and the caller frees both.
  if (self_->at >= self_->headers.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
  *name = cotask_copy(self_->headers[self_->at].first);
  *value = cotask_copy(self_->headers[self_->at].second);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE iterator_has(ICoreWebView2HttpHeadersCollectionIterator* it, BOOL* has) {
  auto* self_ = self<HeaderIterator>(it);
  *has = self_->at < self_->headers.size();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE iterator_next(ICoreWebView2HttpHeadersCollectionIterator* it, BOOL* has) {
  auto* self_ = self<HeaderIterator>(it);
  // With two headers the index goes 0, 1, 2: the first MoveNext reports TRUE, the second FALSE,
  // and further calls stay at 2 and keep reporting FALSE.
  if (self_->at < self_->headers.size()) ++self_->at;
  *has = self_->at < self_->headers.size();
  return S_OK;
}

ICoreWebView2HttpHeadersCollectionIterator* new_iterator(Headers headers) {
  // Built on the first call and shared by all header iterators. It has to be static because each
  // object keeps its address after this function has returned.
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2HttpHeadersCollectionIteratorVtbl>();
    v.GetCurrentHeader = iterator_current;
    v.get_HasCurrentHeader = iterator_has;
    v.MoveNext = iterator_next;
    return v;
  }();
  auto* it = new HeaderIterator;
  it->vtable = &vtable;
  it->iid = &IID_ICoreWebView2HttpHeadersCollectionIterator;
  it->headers = std::move(headers);
  return as<ICoreWebView2HttpHeadersCollectionIterator>(it);
}

struct RequestHeaders : ObjectHead {
  Headers headers;
};

HRESULT STDMETHODCALLTYPE headers_iterator(ICoreWebView2HttpRequestHeaders* headers,
                                           ICoreWebView2HttpHeadersCollectionIterator** out) {
  *out = new_iterator(self<RequestHeaders>(headers)->headers);
  return S_OK;
}

// ---- request ----------------------------------------------------------------

struct Request : ObjectHead {
  // Holds more than the COM interface shows: the id that the log lines carry and the answered
  // callback are used by record_answer() only.
  ResourceRequest data;
};

HRESULT STDMETHODCALLTYPE request_uri(ICoreWebView2WebResourceRequest* request, LPWSTR* out) {
  *out = cotask_copy(self<Request>(request)->data.uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_method(ICoreWebView2WebResourceRequest* request, LPWSTR* out) {
  *out = cotask_copy(self<Request>(request)->data.method);
  return S_OK;
}
// Each call makes a new stream that starts at the first byte, so reading one does not use up the
// next. A missing stream still comes with S_OK, so the caller has to test the pointer and not just
// the result.
HRESULT STDMETHODCALLTYPE request_content(ICoreWebView2WebResourceRequest* request, IStream** out) {
  const auto& data = self<Request>(request)->data;
  // Like the engine: no body, no stream. The engine also hands out no stream
  // for some requests that do carry a body, Content-Length and all:
  // https://github.com/MicrosoftEdge/WebView2Feedback/issues/3083
  *out = data.body.empty() || data.stream_withheld
             ? nullptr
             : SHCreateMemStream(reinterpret_cast<const BYTE*>(data.body.data()), static_cast<UINT>(data.body.size()));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_headers(ICoreWebView2WebResourceRequest* request,
                                          ICoreWebView2HttpRequestHeaders** out) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2HttpRequestHeadersVtbl>();
    // The only collection method filled in beyond IUnknown. Lookups by name, such as GetHeader,
    // keep the E_NOTIMPL of base_vtable(), so clients have to walk the iterator.
    v.GetIterator = headers_iterator;
    return v;
  }();
  auto* headers = new RequestHeaders;
  headers->vtable = &vtable;
  headers->iid = &IID_ICoreWebView2HttpRequestHeaders;
  headers->headers = self<Request>(request)->data.headers;
  *out = as<ICoreWebView2HttpRequestHeaders>(headers);
  return S_OK;
}

// ---- response ---------------------------------------------------------------

struct Response : ObjectHead {
  int status = 0;
  // The headers stay one block, as given to new_response(), with CRLF between lines;
  // record_answer() splits them for the log.
  std::wstring reason, headers;
  std::string body;
};

HRESULT STDMETHODCALLTYPE response_status(ICoreWebView2WebResourceResponse* response, int* status) {
  *status = self<Response>(response)->status;
  return S_OK;
}

// ---- the event's arguments and its deferral -----------------------------------

struct ResourceArgs : ObjectHead {
  Request* request = nullptr;
  // Null until put_Response is called. If it is still null when the answer is recorded, the log
  // says "none".
  Response* response = nullptr;
  // Set by GetDeferral and not cleared again, so after_resource_request() leaves the logging to
  // Complete even when Complete already ran inside the handler.
  bool deferred = false;
  // Limits the log to one answer per request. With two deferrals taken, the first Complete records
  // the answer and the second succeeds without logging anything.
  bool recorded = false;
};

struct Deferral : ObjectHead {
  ResourceArgs* args = nullptr;
  bool completed = false;
};

// A function-local static, so the set exists from its first use and ids are kept until the process
// ends. Ids therefore have to differ across all requests of a run for was_answered() to tell them
// apart.
std::set<int>& answered_ids() {
  static std::set<int> ids;
  return ids;
}

void record_answer(ResourceArgs* args) {
  if (args->recorded) return;
  args->recorded = true;
  // The flag and the id are set before the callback below, so inside it was_answered() is already
  // true and a nested call to record_answer() returns at once.
  answered_ids().insert(args->request->data.id);
  auto id = std::to_string(args->request->data.id);
  auto* response = args->response;
  // Runs before the log lines are written. It receives null when no response was set, and no
  // reference is added on its behalf.
  if (args->request->data.answered) args->request->data.answered(as<ICoreWebView2WebResourceResponse>(response));
  if (response == nullptr) return record("response " + id + " none");
  record("response " + id + " status=" + std::to_string(response->status) + " reason=" + narrow(response->reason));
  std::string block = narrow(response->headers);
  std::size_t start = 0;
  // Writes one log line per header. For "A: 1\r\nB: 2" the first pass finds the break at 4, logs
  // "A: 1" and moves to 6; the second finds none, takes the size 10 as the end, logs "B: 2" and
  // moves to 12, which ends the loop. Empty lines are skipped, so a trailing CRLF adds nothing.
  while (start < block.size()) {
    auto end = block.find("\r\n", start);
    if (end == std::string::npos) end = block.size();
    if (end > start) record("response-header " + id + " " + block.substr(start, end - start));
    start = end + 2;
  }
  record("response-body " + id + " " + response->body);
}

HRESULT STDMETHODCALLTYPE deferral_complete(ICoreWebView2Deferral* deferral) {
  auto* self_ = self<Deferral>(deferral);
  // A deferral completes once. A second Complete on the same object fails and does not reach
  // record_answer().
  if (self_->completed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  self_->completed = true;
  record_answer(self_->args);
  return S_OK;
}

// Installed as last_release, so it runs when the deferral's count reaches zero. Release does not
// replace Complete: a deferral dropped too early leaves this line in the log and records no
// answer.
void deferral_released(ObjectHead* head) {
  auto* deferral = static_cast<Deferral*>(head);
  if (!deferral->completed) record("deferral-released " + std::to_string(deferral->args->request->data.id));
}

HRESULT STDMETHODCALLTYPE args_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                                       ICoreWebView2WebResourceRequest** out) {
  auto* request = self<ResourceArgs>(args)->request;
  // The caller receives a reference of its own to release; args keeps the one the request was
  // created with.
  add_ref(request);
  *out = as<ICoreWebView2WebResourceRequest>(request);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(ICoreWebView2WebResourceRequestedEventArgs* args,
                                            ICoreWebView2WebResourceResponse* response) {
  // Only the stand-in's own responses can be given here.
  self<ResourceArgs>(args)->response = self<Response>(response);
  // Counts the reference that args now holds. Null is a valid argument that sets the answer back
  // to none, but add_ref() reads through its pointer, so it must be skipped then.
  if (response != nullptr) add_ref(self<Response>(response));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_deferral(ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Deferral** out) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2DeferralVtbl>();
    v.Complete = deferral_complete;
    return v;
  }();
  auto* self_ = self<ResourceArgs>(args);
  self_->deferred = true;
  auto* deferral = new Deferral;
  deferral->vtable = &vtable;
  deferral->iid = &IID_ICoreWebView2Deferral;
  deferral->last_release = deferral_released;
  // A plain pointer without a counted reference. It remains usable after the event has returned,
  // when deferrals are typically completed, because objects are not deleted at zero references.
  deferral->args = self_;
  *out = as<ICoreWebView2Deferral>(deferral);
  return S_OK;
}

// ---- the other events' arguments ---------------------------------------------

struct MessageArgs : ObjectHead {
  std::wstring source, text;
};

HRESULT STDMETHODCALLTYPE message_source(ICoreWebView2WebMessageReceivedEventArgs* args, LPWSTR* out) {
  *out = cotask_copy(self<MessageArgs>(args)->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_text(ICoreWebView2WebMessageReceivedEventArgs* args, LPWSTR* out) {
  *out = cotask_copy(self<MessageArgs>(args)->text);
  return S_OK;
}

// Shared by the ContentLoading and NavigationCompleted arguments. Each vtable exposes only its own
// part: error_page for the first, success and status for the second, and the navigation id for
// both.
struct NavigationArgs : ObjectHead {
  UINT64 navigation = 0;
  bool success = true;
  bool error_page = false;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
};

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2contentloadingeventargs
// IsErrorPage: TRUE when the content that loads is the engine's error page.
HRESULT STDMETHODCALLTYPE content_error_page(ICoreWebView2ContentLoadingEventArgs* args, BOOL* value) {
  *value = self<NavigationArgs>(args)->error_page ? TRUE : FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE content_navigation(ICoreWebView2ContentLoadingEventArgs* args, UINT64* value) {
  *value = self<NavigationArgs>(args)->navigation;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_success(ICoreWebView2NavigationCompletedEventArgs* args, BOOL* value) {
  *value = self<NavigationArgs>(args)->success ? TRUE : FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_status(ICoreWebView2NavigationCompletedEventArgs* args,
                                           COREWEBVIEW2_WEB_ERROR_STATUS* value) {
  *value = self<NavigationArgs>(args)->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_navigation(ICoreWebView2NavigationCompletedEventArgs* args, UINT64* value) {
  *value = self<NavigationArgs>(args)->navigation;
  return S_OK;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs2
// (from 1.0.818.41): FrameInfosForFailedProcess lists the frames a failed
// frame-only renderer rendered, and is null for every other kind.
struct ProcessArgs : ObjectHead {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  bool detailed = false;  // answers ICoreWebView2ProcessFailedEventArgs2
  // Kept as plain sources; process_frames() turns each entry into a FrameInfo when the client asks
  // for the collection.
  std::vector<std::wstring> frames;
};

struct FrameInfo : ObjectHead {
  std::wstring source;
};
// Serves both as the collection and as its iterator. The two differ in vtable and iid, and only
// the iterator's functions read or move the index.
struct FrameList : ObjectHead {
  std::vector<FrameInfo*> frames;
  std::size_t at = 0;  // the iterator's place: one list hands out one iterator
};

HRESULT STDMETHODCALLTYPE frame_name(ICoreWebView2FrameInfo*, LPWSTR* out) {
  *out = cotask_copy(L"");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE frame_source(ICoreWebView2FrameInfo* frame, LPWSTR* out) {
  *out = cotask_copy(self<FrameInfo>(frame)->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE frames_has_current(ICoreWebView2FrameInfoCollectionIterator* list, BOOL* out) {
  *out = self<FrameList>(list)->at < self<FrameList>(list)->frames.size() ? TRUE : FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE frames_current(ICoreWebView2FrameInfoCollectionIterator* list, ICoreWebView2FrameInfo** out) {
  auto* frames = self<FrameList>(list);
  if (frames->at >= frames->frames.size()) return E_INVALIDARG;
  // The collection and its iterators point to the same FrameInfo objects, so the reference handed
  // to the caller is counted on the shared object.
  add_ref(frames->frames[frames->at]);
  *out = as<ICoreWebView2FrameInfo>(frames->frames[frames->at]);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE frames_next(ICoreWebView2FrameInfoCollectionIterator* list, BOOL* more) {
  auto* frames = self<FrameList>(list);
  if (frames->at < frames->frames.size()) ++frames->at;
  *more = frames->at < frames->frames.size() ? TRUE : FALSE;
  return S_OK;
}
// Declared ahead because process_frames() puts it into a vtable before its definition, which in
// turn needs the list built there.
HRESULT STDMETHODCALLTYPE frames_iterator(ICoreWebView2FrameInfoCollection* list,
                                          ICoreWebView2FrameInfoCollectionIterator** out);

HRESULT STDMETHODCALLTYPE process_kind(ICoreWebView2ProcessFailedEventArgs2* args,
                                       COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  *kind = self<ProcessArgs>(args)->kind;
  return S_OK;
}
// Takes the place of query_interface(), which can match just the one iid in ObjectHead, while this
// object may answer to two interfaces. Without detailed, the query for
// ICoreWebView2ProcessFailedEventArgs2 gives E_NOINTERFACE, as on a runtime that lacks it.
HRESULT STDMETHODCALLTYPE process_query(ObjectHead* object, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs) ||
      (self<ProcessArgs>(object)->detailed && IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs2))) {
    add_ref(object);
    *out = object;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT STDMETHODCALLTYPE process_frames(ICoreWebView2ProcessFailedEventArgs2* args,
                                         ICoreWebView2FrameInfoCollection** out) {
  auto* process = self<ProcessArgs>(args);
  *out = nullptr;
  // The out-parameter is already null at this point, so other kinds answer S_OK without a
  // collection. Callers have to test the pointer as well as the result.
  if (process->kind != COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) return S_OK;
  static auto frame_vtable = [] {
    auto v = base_vtable<ICoreWebView2FrameInfoVtbl>();
    v.get_Name = frame_name;
    v.get_Source = frame_source;
    return v;
  }();
  static auto list_vtable = [] {
    auto v = base_vtable<ICoreWebView2FrameInfoCollectionVtbl>();
    v.GetIterator = frames_iterator;
    return v;
  }();
  auto* list = new FrameList;
  list->vtable = &list_vtable;
  list->iid = &IID_ICoreWebView2FrameInfoCollection;
  for (const auto& source : process->frames) {
    auto* frame = new FrameInfo;
    frame->vtable = &frame_vtable;
    frame->iid = &IID_ICoreWebView2FrameInfo;
    frame->source = source;
    list->frames.push_back(frame);
  }
  *out = as<ICoreWebView2FrameInfoCollection>(list);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE frames_iterator(ICoreWebView2FrameInfoCollection* list,
                                          ICoreWebView2FrameInfoCollectionIterator** out) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2FrameInfoCollectionIteratorVtbl>();
    v.get_HasCurrent = frames_has_current;
    v.GetCurrent = frames_current;
    v.MoveNext = frames_next;
    return v;
  }();
  auto* iterator = new FrameList;
  iterator->vtable = &vtable;
  iterator->iid = &IID_ICoreWebView2FrameInfoCollectionIterator;
  // Copies the pointers, not the frames. The new object has its own index starting at 0, so every
  // iterator begins at the first frame.
  iterator->frames = self<FrameList>(list)->frames;
  *out = as<ICoreWebView2FrameInfoCollectionIterator>(iterator);
  return S_OK;
}

// Creates an object with a reference count of 1, which belongs to whoever receives it. Only the
// addresses of vtable and iid are stored, so both must outlive the object; the callers pass static
// vtables and the SDK's IID constants.
template <typename Object, typename Vtable>
Object* make(const Vtable& vtable, const IID& iid) {
  auto* object = new Object;
  object->vtable = &vtable;
  object->iid = &iid;
  return object;
}

}  // namespace

ICoreWebView2WebResourceRequestedEventArgs* new_resource_request_args(ResourceRequest data) {
  static auto request_vtable = [] {
    auto v = base_vtable<ICoreWebView2WebResourceRequestVtbl>();
    v.get_Uri = request_uri;
    v.get_Method = request_method;
    v.get_Content = request_content;
    v.get_Headers = request_headers;
    return v;
  }();
  static auto args_vtable = [] {
    auto v = base_vtable<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
    v.get_Request = args_request;
    v.put_Response = args_put_response;
    v.GetDeferral = args_deferral;
    return v;
  }();
  auto* request = make<Request>(request_vtable, IID_ICoreWebView2WebResourceRequest);
  request->data = std::move(data);
  auto* args = make<ResourceArgs>(args_vtable, IID_ICoreWebView2WebResourceRequestedEventArgs);
  args->request = request;
  return as<ICoreWebView2WebResourceRequestedEventArgs>(args);
}

// True also for a request that was recorded with no response; false while its deferral is still
// pending.
bool was_answered(int id) { return answered_ids().count(id) != 0; }

// Has to run after the handlers. Called earlier, it would find neither response nor deferral and
// log "none", and the recorded flag would then keep the real answer out of the log.
void after_resource_request(ICoreWebView2WebResourceRequestedEventArgs* raw) {
  auto* args = self<ResourceArgs>(raw);
  if (!args->deferred) record_answer(args);
}

ICoreWebView2WebResourceResponse* new_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2WebResourceResponseVtbl>();
    v.get_StatusCode = response_status;
    return v;
  }();
  auto* response = make<Response>(vtable, IID_ICoreWebView2WebResourceResponse);
  response->status = status;
  // Building a std::wstring from a null pointer is undefined, so null becomes an empty text here
  // and for the headers.
  response->reason = reason != nullptr ? reason : L"";
  response->headers = headers != nullptr ? headers : L"";
  // The body is read in full now, from the stream's current position, so the response keeps no
  // reference to the stream. A null stream means an empty body.
  if (content != nullptr) {
    char chunk[4096];
    ULONG got = 0;
    // Both conditions are needed: a stream may report its end with a success code and 0 bytes. A
    // body of 10000 bytes arrives as 4096, 4096 and 1808, then a read of 0 ends the loop. A failed
    // read also ends it and keeps what came before.
    while (SUCCEEDED(content->lpVtbl->Read(content, chunk, sizeof chunk, &got)) && got > 0)
      response->body.append(chunk, got);
  }
  return as<ICoreWebView2WebResourceResponse>(response);
}

// Copies the fields out, so the result does not depend on the response object. Null, which the
// answered callback can receive, gives default parts. The pointer must come from new_response(),
// since it is cast to Response unchecked.
ResponseParts response_parts(ICoreWebView2WebResourceResponse* response) {
  if (response == nullptr) return {};
  auto* parts = self<Response>(response);
  return {parts->status, parts->reason, parts->headers, parts->body};
}

ICoreWebView2WebMessageReceivedEventArgs* new_message_args(std::wstring source, std::wstring text) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
    v.get_Source = message_source;
    // Messages are offered as strings only; get_WebMessageAsJson keeps answering E_NOTIMPL.
    v.TryGetWebMessageAsString = message_text;
    return v;
  }();
  auto* args = make<MessageArgs>(vtable, IID_ICoreWebView2WebMessageReceivedEventArgs);
  args->source = std::move(source);
  args->text = std::move(text);
  return as<ICoreWebView2WebMessageReceivedEventArgs>(args);
}

ICoreWebView2ContentLoadingEventArgs* new_content_loading_args(UINT64 navigation, bool error_page) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2ContentLoadingEventArgsVtbl>();
    v.get_IsErrorPage = content_error_page;
    v.get_NavigationId = content_navigation;
    return v;
  }();
  auto* args = make<NavigationArgs>(vtable, IID_ICoreWebView2ContentLoadingEventArgs);
  args->navigation = navigation;
  args->error_page = error_page;
  return as<ICoreWebView2ContentLoadingEventArgs>(args);
}

// Stores success and status as given without checking that they agree, so the caller has to choose
// a matching pair.
ICoreWebView2NavigationCompletedEventArgs* new_navigation_completed_args(UINT64 navigation, bool success,
                                                                         COREWEBVIEW2_WEB_ERROR_STATUS status) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2NavigationCompletedEventArgsVtbl>();
    v.get_IsSuccess = completed_success;
    v.get_NavigationId = completed_navigation;
    v.get_WebErrorStatus = completed_status;
    return v;
  }();
  auto* args = make<NavigationArgs>(vtable, IID_ICoreWebView2NavigationCompletedEventArgs);
  args->navigation = navigation;
  args->success = success;
  args->status = status;
  return as<ICoreWebView2NavigationCompletedEventArgs>(args);
}

ICoreWebView2ProcessFailedEventArgs* new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                                             std::optional<std::vector<std::wstring>> frames) {
  static auto vtable = [] {
    // The larger vtable serves both interfaces: ICoreWebView2ProcessFailedEventArgs2 extends the
    // first one, whose slots come first in the same order. That is why the object can be returned
    // as the older type below.
    auto v = base_vtable<ICoreWebView2ProcessFailedEventArgs2Vtbl>();
    // The cast only changes the declared type of the first parameter: ObjectHead sits at the start
    // of the object, so both pointer types hold the same address.
    v.QueryInterface = reinterpret_cast<decltype(v.QueryInterface)>(&process_query);
    v.get_ProcessFailedKind = process_kind;
    v.get_FrameInfosForFailedProcess = process_frames;
    return v;
  }();
  auto* args = make<ProcessArgs>(vtable, IID_ICoreWebView2ProcessFailedEventArgs);
  args->kind = kind;
  // A frame's failure without its frames is raised as a runtime before
  // ICoreWebView2ProcessFailedEventArgs2 raises it.
  args->detailed = kind != COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED || frames.has_value();
  // An empty list is not the same as no list. For a frame renderer's exit, an empty vector gives a
  // collection without frames, while nullopt makes the query for the newer interface fail. For
  // other kinds the frames are stored, but process_frames() does not hand them out.
  if (frames) args->frames = std::move(*frames);
  return as<ICoreWebView2ProcessFailedEventArgs>(args);
}

}  // namespace standin
