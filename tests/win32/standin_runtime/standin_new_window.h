// The stand-in's NewWindowRequested arguments: the request's facts (user
// gesture, window features, the frame that asked), its deferral, and the
// web view a client may give for the new window.
#pragma once

#include <functional>

#include "standin_com.h"

namespace standin {

struct NewWindowRequest {
  std::wstring uri;
  bool user_initiated = false;
  bool has_size = false;
  UINT32 width = 0, height = 0;
  bool popup = false;         // window.open's "popup": no toolbar, no menu bar
  std::wstring source_frame;  // OriginalSourceFrameInfo's Source
};

ICoreWebView2NewWindowRequestedEventArgs* new_window_args(NewWindowRequest request);
// Runs settled once the request is settled: at once when the handler took
// no deferral, else when the deferral completes.
void after_new_window(ICoreWebView2NewWindowRequestedEventArgs* args,
                      std::function<void(ICoreWebView2NewWindowRequestedEventArgs*)> settled);
// "handled=0|1 new-view=0|1": whether the handler took the request and gave
// a web view of its own for it.
std::string new_window_outcome(ICoreWebView2NewWindowRequestedEventArgs* args);
// The web view given with put_NewWindow, or null.
ICoreWebView2* new_window_view(ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace standin
