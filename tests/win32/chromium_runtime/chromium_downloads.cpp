// DownloadStarting from the engine's downloads: the download's address, the
// app's cancel, and the file saved in a folder of the test's.
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_4#add_downloadstarting
#include <cstdlib>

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

// One download. The guid is the engine's key for it, needed to cancel it; path holds the file name
// the engine suggested.
struct Operation : ObjectHead {
  std::string guid;
  std::wstring uri, path;
  // Set once by cancel_download; from then on the state reads as interrupted.
  bool cancelled = false;
};

// What the handler reads and writes during the event; on_download looks at cancel once raise has
// returned.
struct StartingArgs : ObjectHead {
  Operation* operation = nullptr;
  BOOL cancel = FALSE, handled = FALSE;
  std::wstring path;
};

// The string goes out as a copy that the caller frees, as COM asks of returned strings.
HRESULT STDMETHODCALLTYPE operation_uri(ICoreWebView2DownloadOperation* object, LPWSTR* out) {
  *out = cotask_copy(self<Operation>(object)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_path(ICoreWebView2DownloadOperation* object, LPWSTR* out) {
  *out = cotask_copy(self<Operation>(object)->path);
  return S_OK;
}
// Progress is not followed, so only two states are reported: interrupted after a cancel, in
// progress otherwise.
HRESULT STDMETHODCALLTYPE operation_state(ICoreWebView2DownloadOperation* object, COREWEBVIEW2_DOWNLOAD_STATE* out) {
  *out = self<Operation>(object)->cancelled ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED
                                            : COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  return S_OK;
}
void cancel_download(Operation* operation) {
  // A handler may call Cancel on the operation and also set Cancel on the arguments. The flag, set
  // before the engine is called, makes the second request do nothing, so the engine gets one
  // cancel.
  if (operation->cancelled) return;
  operation->cancelled = true;
  devtools()->call("Browser.cancelDownload", {{"guid", operation->guid}});
}
HRESULT STDMETHODCALLTYPE operation_cancel(ICoreWebView2DownloadOperation* object) {
  // Logged on each call, even when the download was cancelled before.
  record("download-cancelled " + narrow(self<Operation>(object)->uri));
  cancel_download(self<Operation>(object));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE args_operation(ICoreWebView2DownloadStartingEventArgs* object,
                                         ICoreWebView2DownloadOperation** out) {
  auto* operation = self<StartingArgs>(object)->operation;
  // An interface handed out through a pointer carries a reference for the caller. Without this
  // one, the caller's Release would give up a reference it does not own.
  standin::add_ref(operation);
  *out = as<ICoreWebView2DownloadOperation>(operation);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_cancel(ICoreWebView2DownloadStartingEventArgs* object, BOOL* out) {
  *out = self<StartingArgs>(object)->cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_cancel(ICoreWebView2DownloadStartingEventArgs* object, BOOL value) {
  self<StartingArgs>(object)->cancel = value;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_path(ICoreWebView2DownloadStartingEventArgs* object, LPWSTR* out) {
  *out = cotask_copy(self<StartingArgs>(object)->path);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_path(ICoreWebView2DownloadStartingEventArgs* object, LPCWSTR value) {
  // A std::wstring cannot be assigned from a null pointer, so null becomes an empty path.
  self<StartingArgs>(object)->path = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_handled(ICoreWebView2DownloadStartingEventArgs* object, BOOL* out) {
  *out = self<StartingArgs>(object)->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_handled(ICoreWebView2DownloadStartingEventArgs* object, BOOL value) {
  self<StartingArgs>(object)->handled = value;
  return S_OK;
}

// Turns Browser.downloadWillBegin into DownloadStarting: builds the operation and its arguments,
// lets the handlers decide, then logs the outcome and passes a cancel on to the engine.
void on_download(View* view, const Json& params) {
  // Built at the first download and shared by later ones; static because each object keeps a
  // pointer to its table.
  static auto operation_vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2DownloadOperationVtbl>();
    v.get_Uri = operation_uri;
    v.get_ResultFilePath = operation_path;
    v.get_State = operation_state;
    v.Cancel = operation_cancel;
    return v;
  }();
  static auto args_vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2DownloadStartingEventArgsVtbl>();
    v.get_DownloadOperation = args_operation;
    v.get_Cancel = args_get_cancel;
    v.put_Cancel = args_put_cancel;
    v.get_ResultFilePath = args_get_path;
    v.put_ResultFilePath = args_put_path;
    v.get_Handled = args_get_handled;
    v.put_Handled = args_put_handled;
    return v;
  }();
  auto* operation = new Operation;
  operation->vtable = &operation_vtable;
  operation->iid = &IID_ICoreWebView2DownloadOperation;
  operation->guid = params.value("guid", "");
  operation->uri = widen(params.value("url", ""));
  operation->path = widen(params.value("suggestedFilename", ""));
  auto* args = new StartingArgs;
  args->vtable = &args_vtable;
  args->iid = &IID_ICoreWebView2DownloadStartingEventArgs;
  args->operation = operation;
  // A handler that sets no path reads back the suggested name.
  args->path = operation->path;
  // A frame id equal to the view's target is the main frame. The flag tells the delayed completion
  // of an aborted navigation that it became a download; one started by a child frame must not
  // change how the page's navigation ends.
  if (params.value("frameId", "") == view->target) view->downloading = true;
  view->downloads.raise(iface(view), as<ICoreWebView2DownloadStartingEventArgs>(args));
  // A deferral is not modelled: the app decides within the event.
  bool cancelled = args->cancel != FALSE;
  record(view->tag + "download-starting " + narrow(operation->uri) + " cancel=" + (cancelled ? "1" : "0"));
  if (cancelled) cancel_download(operation);
}

// Finds the page by frame id: a main frame's id is the view's target, other frames are in its map
// once they have navigated. Views that are gone are passed over, and null means no view has the
// frame.
View* view_of_frame(const std::string& frame) {
  for (auto* view : all_views())
    if (!view->gone && (view->target == frame || view->frames.count(frame) != 0)) return view;
  return nullptr;
}

}  // namespace

void install_download_events(DevToolsClient* client) {
  // Files go to a folder beside the transcript, never the user's own.
  std::string transcript = standin::transcript_path();
  // For a transcript at /tmp/run/log.txt the folder is /tmp/run/downloads. The sum belongs to the
  // second branch alone, so without a transcript the folder stays empty. Downloads are then
  // denied, but events stay enabled and DownloadStarting is still raised.
  std::string folder = transcript.empty() ? "" : transcript.substr(0, transcript.find_last_of('/')) + "/downloads";
  if (folder.empty())
    client->call("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"eventsEnabled", true}});
  else
    client->call("Browser.setDownloadBehavior",
                 {{"behavior", "allow"}, {"downloadPath", folder}, {"eventsEnabled", true}});
  // A download whose frame belongs to no live view raises nothing.
  client->on("Browser.downloadWillBegin", [](const std::string&, const Json& params) {
    if (View* view = view_of_frame(params.value("frameId", ""))) on_download(view, params);
  });
}

}  // namespace chromium_double
