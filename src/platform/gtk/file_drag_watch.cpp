#include "platform/gtk/file_drag_watch.h"

namespace mirvel::platform::gtk {

std::vector<std::string> local_paths_of_uris(const char* const* uris) {
  std::vector<std::string> paths;
  if (uris == nullptr) return paths;
  for (const char* const* uri = uris; *uri != nullptr; ++uri) {
    const GText path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

FileDragWatch::FileDragWatch(GtkWidget* widget, Sink sink) : widget_(widget), sink_(std::move(sink)) {
  // Connected ahead of the web view's own handlers, which still run: every
  // handler here returns FALSE.
  motion_signal_ = connect_signal(widget_, "drag-motion", &FileDragWatch::on_motion, this);
  data_signal_ = connect_signal(widget_, "drag-data-received", &FileDragWatch::on_data, this);
  leave_signal_ = connect_signal(widget_, "drag-leave", &FileDragWatch::on_leave, this);
  drop_signal_ = connect_signal(widget_, "drag-drop", &FileDragWatch::on_drop, this);
}

FileDragWatch::~FileDragWatch() {
  if (leave_source_ != 0) g_source_remove(leave_source_);
}

PhysicalPosition FileDragWatch::physical(gint x, gint y) const {
  const int scale = gtk_widget_get_scale_factor(widget_);
  return {x * scale, y * scale};
}

void FileDragWatch::report(WindowEventKind kind, bool with_paths) {
  FileDrag drag;
  if (with_paths) drag.paths = paths_;
  drag.position = position_;
  if (sink_) sink_(kind, std::move(drag));
}

void FileDragWatch::reset() {
  state_ = State::Idle;
  drag_ = nullptr;
  paths_.clear();
}

gboolean FileDragWatch::on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer raw) {
  auto* self = static_cast<FileDragWatch*>(raw);
  if (self->drag_ != context) {
    // A drag that comes back after leaving starts over.
    self->reset();
    self->drag_ = context;
    self->state_ = State::AwaitingFiles;
  }
  self->position_ = self->physical(x, y);
  // The web view asks for the drag's data on its first motion; the entry is
  // reported when the file list arrives.
  if (self->state_ == State::Entered) self->report(WindowEventKind::FileDragOver, false);
  return FALSE;
}

void FileDragWatch::on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                            gpointer raw) {
  auto* self = static_cast<FileDragWatch*>(raw);
  if (context != self->drag_ || self->state_ != State::AwaitingFiles || data == nullptr) return;
  GdkAtom target = gtk_selection_data_get_target(data);
  if (target != gdk_atom_intern_static_string("text/uri-list")) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  self->paths_ = local_paths_of_uris(uris);
  g_strfreev(uris);
  if (self->paths_.empty()) {
    self->state_ = State::NotFiles;
    return;
  }
  self->state_ = State::Entered;
  self->report(WindowEventKind::FileDragEntered, true);
}

void FileDragWatch::on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer raw) {
  auto* self = static_cast<FileDragWatch*>(raw);
  if (context != self->drag_) return;
  // GTK also sends a leave right before a drop: only a leave that no drop
  // follows in the same turn of the loop is a real one.
  if (self->leave_source_ == 0) self->leave_source_ = g_idle_add(&FileDragWatch::on_left, self);
}

gboolean FileDragWatch::on_left(gpointer raw) {
  auto* self = static_cast<FileDragWatch*>(raw);
  self->leave_source_ = 0;
  if (self->state_ == State::Entered) self->report(WindowEventKind::FileDragLeft, false);
  self->reset();
  return G_SOURCE_REMOVE;
}

gboolean FileDragWatch::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer raw) {
  auto* self = static_cast<FileDragWatch*>(raw);
  if (self->leave_source_ != 0) {
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  if (context == self->drag_ && self->state_ == State::Entered) {
    self->position_ = self->physical(x, y);
    self->report(WindowEventKind::FileDropped, true);
  }
  self->reset();
  return FALSE;
}

}  // namespace mirvel::platform::gtk
