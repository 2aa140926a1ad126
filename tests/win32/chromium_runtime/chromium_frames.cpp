// The page's frames of other sites, each a target of its own in the engine
// (out-of-process frames), and the end of their renderers:
// ProcessFailed FRAME_RENDER_PROCESS_EXITED with the frames that were lost.
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs2
#include "chromium_objects.h"
#include "standin_log.h"

namespace chromium_double {

using standin::as;
using standin::cotask_copy;
using standin::narrow;
using standin::record;
using standin::self;
using standin::widen;

namespace {

// A frame with a target of its own: added when it attaches, given its new address when the
// target's info changes, and dropped when it detaches or crashes.
struct ChildFrame {
  View* view = nullptr;
  std::string target;
  std::wstring url;
};

// One map for all views, so code that acts for one page must compare the view. The session is the
// key because the crash and detach events identify the frame by it.
std::map<std::string, ChildFrame>& child_frames() {  // by their session
  static std::map<std::string, ChildFrame> frames;
  return frames;
}

struct FrameInfo : ObjectHead {
  std::wstring source;
};
// Serves as both the collection and its iterator; only the iterator uses the position, which
// equals the number of sources once it is past the end.
struct FrameList : ObjectHead {
  std::vector<std::wstring> sources;
  std::size_t at = 0;
};
struct FailedArgs : ObjectHead {
  std::vector<std::wstring> sources;
};

// Frame names are not tracked, so each frame reports an empty one.
HRESULT STDMETHODCALLTYPE frame_name(ICoreWebView2FrameInfo*, LPWSTR* out) {
  *out = cotask_copy(L"");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE frame_source(ICoreWebView2FrameInfo* frame, LPWSTR* out) {
  *out = cotask_copy(self<FrameInfo>(frame)->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE list_has(ICoreWebView2FrameInfoCollectionIterator* list, BOOL* out) {
  *out = self<FrameList>(list)->at < self<FrameList>(list)->sources.size() ? TRUE : FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE list_current(ICoreWebView2FrameInfoCollectionIterator* list, ICoreWebView2FrameInfo** out) {
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2FrameInfoVtbl>();
    v.get_Name = frame_name;
    v.get_Source = frame_source;
    return v;
  }();
  auto* it = self<FrameList>(list);
  // Past the end there is no frame to give; the check also keeps the index below within the list.
  if (it->at >= it->sources.size()) return E_INVALIDARG;
  auto* frame = new FrameInfo;
  frame->vtable = &vtable;
  frame->iid = &IID_ICoreWebView2FrameInfo;
  // The frame info takes its own copy, so it stays valid when the iterator moves on.
  frame->source = it->sources[it->at];
  *out = as<ICoreWebView2FrameInfo>(frame);
  return S_OK;
}
// Moves one place and says whether a frame is there. With two sources the first call gives TRUE
// and the second FALSE; further calls stay at the end and give FALSE again.
HRESULT STDMETHODCALLTYPE list_next(ICoreWebView2FrameInfoCollectionIterator* list, BOOL* out) {
  auto* it = self<FrameList>(list);
  if (it->at < it->sources.size()) ++it->at;
  *out = it->at < it->sources.size() ? TRUE : FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE collection_iterator(ICoreWebView2FrameInfoCollection* collection,
                                              ICoreWebView2FrameInfoCollectionIterator** out) {
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2FrameInfoCollectionIteratorVtbl>();
    v.get_HasCurrent = list_has;
    v.GetCurrent = list_current;
    v.MoveNext = list_next;
    return v;
  }();
  auto* it = new FrameList;
  it->vtable = &vtable;
  it->iid = &IID_ICoreWebView2FrameInfoCollectionIterator;
  // Each iterator copies the list and starts at its beginning, so two iterators over one
  // collection do not disturb each other.
  it->sources = self<FrameList>(collection)->sources;
  *out = as<ICoreWebView2FrameInfoCollectionIterator>(it);
  return S_OK;
}
// Fixed, because these arguments are made only for a crashed child frame; the reason below is
// fixed likewise.
HRESULT STDMETHODCALLTYPE failed_kind(ICoreWebView2ProcessFailedEventArgs2*, COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
  *out = COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE failed_reason(ICoreWebView2ProcessFailedEventArgs2*,
                                        COREWEBVIEW2_PROCESS_FAILED_REASON* out) {
  *out = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE failed_frames(ICoreWebView2ProcessFailedEventArgs2* args,
                                        ICoreWebView2FrameInfoCollection** out) {
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2FrameInfoCollectionVtbl>();
    v.GetIterator = collection_iterator;
    return v;
  }();
  auto* collection = new FrameList;
  collection->vtable = &vtable;
  collection->iid = &IID_ICoreWebView2FrameInfoCollection;
  collection->sources = self<FailedArgs>(args)->sources;
  *out = as<ICoreWebView2FrameInfoCollection>(collection);
  return S_OK;
}
// The arguments answer ICoreWebView2ProcessFailedEventArgs and its Args2.
HRESULT STDMETHODCALLTYPE failed_query(ICoreWebView2ProcessFailedEventArgs2* args, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // One pointer answers all three ids: each interface extends the one before, so the Args2 table
  // begins with the methods of the older ones.
  for (const IID* known :
       {&IID_IUnknown, &IID_ICoreWebView2ProcessFailedEventArgs, &IID_ICoreWebView2ProcessFailedEventArgs2}) {
    if (!IsEqualIID(iid, *known)) continue;
    // QueryInterface owes the caller a reference with each pointer it gives out.
    standin::add_ref(self<FailedArgs>(args));
    *out = args;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void frame_crashed(const ChildFrame& frame) {
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2ProcessFailedEventArgs2Vtbl>();
    v.QueryInterface = failed_query;
    v.get_ProcessFailedKind = failed_kind;
    v.get_Reason = failed_reason;
    v.get_FrameInfosForFailedProcess = failed_frames;
    return v;
  }();
  auto* args = new FailedArgs;
  args->vtable = &vtable;
  args->iid = &IID_ICoreWebView2ProcessFailedEventArgs2;
  // Every frame of the page that lived in that renderer.
  for (const auto& [session, other] : child_frames())
    if (other.view == frame.view && other.url == frame.url) args->sources.push_back(other.url);
  record(frame.view->tag + "process-failed frame " + narrow(frame.url));
  // Raised under the older interface; a handler that wants the reason or the frames asks for
  // Args2, which failed_query answers.
  frame.view->failures.raise(iface(frame.view), as<ICoreWebView2ProcessFailedEventArgs>(args));
}

}  // namespace

// Takes a newly attached target of the page. Only iframes are remembered; a target the engine
// holds at its start is let go whatever its type, or it would stay paused.
void attach_child_frame(View* view, const Json& params) {
  const Json& info = params.value("targetInfo", Json::object());
  std::string session = params.value("sessionId", "");
  if (info.value("type", "") != "iframe") {
    // Workers and the like run as the engine has them.
    if (params.value("waitingForDebugger", false))
      devtools()->call("Runtime.runIfWaitingForDebugger", Json::object(), session);
    return;
  }
  // The address is the one known at the attach; Target.targetInfoChanged replaces it later.
  child_frames()[session] = {view, info.value("targetId", ""), widen(info.value("url", ""))};
  // Asked for before the frame is let run, so that a crash early in its life is still reported as
  // Inspector.targetCrashed.
  devtools()->call("Inspector.enable", Json::object(), session);
  if (params.value("waitingForDebugger", false))
    devtools()->call("Runtime.runIfWaitingForDebugger", Json::object(), session);
}

bool crash_child_frame(View* view, const std::string& url_prefix) {
  for (const auto& [session, frame] : child_frames()) {
    if (frame.view != view || narrow(frame.url).rfind(url_prefix, 0) != 0) continue;
    record(view->tag + "crash-frame " + narrow(frame.url));
    devtools()->call("Page.crash", Json::object(), session);
    return true;
  }
  return false;
}

void install_frame_events(DevToolsClient* client) {
  client->on("Inspector.targetCrashed", [](const std::string& session, const Json&) {
    auto found = child_frames().find(session);
    // Sessions that are not child frames, such as a page's own, are left alone here.
    if (found == child_frames().end()) return;
    // Copied first, because erasing the entry would leave a reference into the map dangling.
    ChildFrame frame = found->second;
    child_frames().erase(found);
    frame_crashed(frame);
  });
  // A frame that merely goes away raises no failure. After a crash its entry is already erased,
  // and erasing a missing key does nothing.
  client->on("Target.detachedFromTarget",
             [](const std::string&, const Json& params) { child_frames().erase(params.value("sessionId", "")); });
  client->on("Target.targetInfoChanged", [](const std::string&, const Json& params) {
    const Json& info = params.value("targetInfo", Json::object());
    // This event names the target rather than the session, so the entries are searched for it.
    for (auto& [session, frame] : child_frames())
      if (frame.target == info.value("targetId", "")) frame.url = widen(info.value("url", ""));
  });
}

}  // namespace chromium_double
