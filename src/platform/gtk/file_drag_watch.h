// Watches drags of local files over a web view without taking them from it:
// the web view still handles the drag for the page. A drag reports that it
// entered once the dragged file list has arrived, then every move over, and
// finally either its drop or that it left.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class FileDragWatch {
 public:
  using Sink = std::function<void(WindowEventKind kind, FileDrag drag)>;

  FileDragWatch(GtkWidget* widget, Sink sink);
  ~FileDragWatch();
  FileDragWatch(const FileDragWatch&) = delete;
  FileDragWatch& operator=(const FileDragWatch&) = delete;

 private:
  enum class State { Idle, AwaitingFiles, NotFiles, Entered };

  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                      guint time, gpointer self);
  static void on_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static gboolean on_left(gpointer self);

  PhysicalPosition physical(gint x, gint y) const;
  void report(WindowEventKind kind, bool with_paths);
  void reset();

  GtkWidget* widget_;
  Sink sink_;
  State state_ = State::Idle;
  GdkDragContext* drag_ = nullptr;  // only compared, never used
  std::vector<std::string> paths_;
  PhysicalPosition position_;
  guint leave_source_ = 0;
  SignalConnection motion_signal_, data_signal_, leave_signal_, drop_signal_;
};

// The local file paths in a text/uri-list; other addresses are left out.
std::vector<std::string> local_paths_of_uris(const char* const* uris);

}  // namespace mirvel::platform::gtk
