/*
 * Walks the frame list that WebView2 attaches to a process failure and gathers each frame's
 * address as text. A frame that cannot be fetched or stepped past discards what was gathered, so
 * the caller gets nullopt.
 */
#include "platform/win32/failed_frames.h"

#include <wrl/client.h>

#include "platform/win32/cotask_text.h"

namespace mirvel::platform::win32 {

using Microsoft::WRL::ComPtr;

std::optional<std::vector<std::string>> failed_frame_sources(ICoreWebView2ProcessFailedEventArgs* args) {
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs2#get_frameinfosforfailedprocess
  // The frames the failed process rendered, for a frame-only renderer.
  ComPtr<ICoreWebView2ProcessFailedEventArgs2> detailed;
  ComPtr<ICoreWebView2FrameInfoCollection> frames;
  ComPtr<ICoreWebView2FrameInfoCollectionIterator> iterator;
  // The order matters: each call uses a pointer that the tests before it have checked. A runtime
  // without the second args interface drops out at QueryInterface.
  if (args == nullptr ||
      FAILED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                  reinterpret_cast<void**>(detailed.GetAddressOf()))) ||
      !detailed || FAILED(detailed->get_FrameInfosForFailedProcess(&frames)) || !frames ||
      FAILED(frames->GetIterator(&iterator)) || !iterator)
    return std::nullopt;
  std::vector<std::string> sources;
  BOOL more = FALSE;
  // With no current frame at the start the loop body never runs, and the result is an empty
  // vector, which is distinct from nullopt.
  while (SUCCEEDED(iterator->get_HasCurrent(&more)) && more) {
    ComPtr<ICoreWebView2FrameInfo> frame;
    LPWSTR source = nullptr;
    if (FAILED(iterator->GetCurrent(&frame)) || !frame || FAILED(frame->get_Source(&source))) return std::nullopt;
    sources.push_back(take_text(source));
    if (FAILED(iterator->MoveNext(&more))) return std::nullopt;
  }
  return sources;
}

}  // namespace mirvel::platform::win32
