/*
 * Runs a script at once on the loop thread, or else posts a task that owns its label and script
 * but only refers to the backend, which must outlive it.
 */
#include "bridge/page_evaluation.h"

#include "shell/contained.h"

namespace mirvel::bridge {

void evaluate_in_page(platform::Backend& backend, const std::string& webview_label, std::string script) {
  if (backend.on_loop_thread()) {
    (void)backend.evaluate_script(webview_label, script);
    return;
  }
  (void)shell::post_contained(backend, [&backend, webview_label, script = std::move(script)] {
    (void)backend.evaluate_script(webview_label, script);
  });
}

}  // namespace mirvel::bridge
