/*
 * Turns each menu choice into a one-shot source that carries the item id and a weak reference to
 * the handler. The relay holds the lasting strong reference, so once it is destroyed, sources
 * still queued run without calling anything.
 */
#include "platform/gtk/tray_selection_relay.h"

#include <glib.h>

#include <utility>

namespace mirvel::platform::gtk {
namespace {

struct PendingSelection {
  std::weak_ptr<TraySelectionRelay::SelectHandler> target;
  std::string item_id;
};

gboolean deliver_pending(gpointer data) {
  auto* pending = static_cast<PendingSelection*>(data);
  // The lock keeps the handler alive through the call, even if the handler destroys the relay.
  if (const auto target = pending->target.lock(); target && *target) (*target)(pending->item_id);
  return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) { delete static_cast<PendingSelection*>(data); }

}  // namespace

TraySelectionRelay::TraySelectionRelay(SelectHandler on_select)
    : on_select_(std::make_shared<SelectHandler>(std::move(on_select))) {}

TraySelectionRelay::~TraySelectionRelay() = default;

void TraySelectionRelay::deliver(const std::string& item_id) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // GLib runs free_pending when the source is destroyed, delivered or not.
  g_source_set_callback(source, deliver_pending, new PendingSelection{on_select_, item_id}, free_pending);
  g_source_attach(source, g_main_context_get_thread_default());
  g_source_unref(source);
}

}  // namespace mirvel::platform::gtk
