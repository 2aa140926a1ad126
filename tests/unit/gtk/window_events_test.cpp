// The window events as a page sees them: the real shell, bridge and policy on
// the GTK backend, a page of local content that listens to every reserved
// window event name, and the desktop doing the real thing (the window manager
// resizing and moving the window, another window taking the focus, GTK's
// theme settings, an X drag and drop of a file).
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "backend_harness.h"
#include "bridge/bridge_host.h"
#include "config/access_policy.h"
#include "config/app_config.h"
#include "desktop_settings.h"
#include "page_server.h"
#include "shell/app.h"
#include "util/url.h"
#include "x11_observer.h"

namespace mirvel::platform::gtk::testing {
namespace {

using nlohmann::json;

// Listens to every reserved name and reports each delivery to the server
// that served the page, as "/report/<[name, payload] as JSON>".
constexpr const char* kListeningPage = R"(<!doctype html><html><body style="margin:0">
<script>
const internals = window.__BRIDGE_INTERNALS__;
const names = ['resized', 'moved', 'focus', 'blur', 'close-requested', 'destroyed', 'scale-factor-changed',
               'theme-changed', 'file-drag-entered', 'file-drag-over', 'file-dropped', 'file-drag-left',
               'webview-created'].map((n) => 'mirvel://' + n);
function report(event) {
  fetch('/report/' + encodeURIComponent(JSON.stringify([event.event, event.payload])));
}
// The page takes file drops itself instead of letting the web view open them.
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => e.preventDefault());
Promise.all(names.map((event) => internals.invoke('plugin:event|listen',
    {event, target: {kind: 'Any'}, handler: internals.transformCallback(report)})))
  .then(() => fetch('/listening'), (error) => fetch('/failed/' + encodeURIComponent(String(error))));
</script></body></html>)";

// The client refuses every request for its own host name, so the policy is
// told that the test's server is where local content comes from.
std::shared_ptr<const shell::AppContext> local_content_context(const std::string& start_url) {
  auto context = std::make_shared<shell::AppContext>();
  context->config = config::create_app_config(start_url, "io.mirvel.app").value();
  context->package_info = config::create_package_info().value();
  context->access_policy = policy::create_access_policy(parse_url(start_url).value()).value();
  std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xff);
  context->default_window_icon = Image::from_owned(std::move(pixels), 16, 16);
  return context;
}

// The shell on the GTK backend with the bridge. Steps run on a thread of their
// own once the main window exists; the loop ends when they return.
class LocalContentApp {
 public:
  LocalContentApp() : backend_(create_backend()) {}

  template <class F>
  auto on_loop(F fn) -> std::invoke_result_t<F> {
    return run_on_loop(*backend_, std::move(fn));
  }

  Backend& backend() { return *backend_; }
  PageServer& server() { return *server_; }

  // Every report the page sent so far, as [name, payload].
  std::vector<json> reports() {
    auto paths = on_loop([this] { return server_->requests(); });
    std::vector<json> found;
    for (const auto& path : paths) {
      if (path.rfind("/report/", 0) != 0) continue;
      gchar* text = g_uri_unescape_string(path.c_str() + 8, nullptr);
      if (text != nullptr) found.push_back(json::parse(text, nullptr, false));
      g_free(text);
    }
    return found;
  }
  bool reported(const std::string& name, const json& payload) {
    (void)requested("");
    for (const auto& report : reports())
      if (report == json::array({name, payload})) return true;
    return false;
  }
  bool reported_name(const std::string& name) {
    for (const auto& report : reports())
      if (report.is_array() && report[0] == name) return true;
    return false;
  }
  bool requested(const std::string& path) {
    const auto paths = on_loop([this] { return server_->requests(); });
    // MIRVEL_GTK_TEST_TRACE=1 shows what the page asked for while a test waits.
    static const bool trace = std::getenv("MIRVEL_GTK_TEST_TRACE") != nullptr;
    if (trace && paths.size() != traced_) {
      for (std::size_t i = traced_; i < paths.size(); ++i) std::fprintf(stderr, "[page] %s\n", paths[i].c_str());
      traced_ = paths.size();
    }
    for (const auto& seen : paths)
      if (seen == path) return true;
    return false;
  }

  void run(const std::function<void(LocalContentApp&)>& steps) {
    server_ = std::make_unique<PageServer>();
    server_->add_page("/", kListeningPage);
    const std::string url = server_->url("/");
    auto builder = shell::Builder::create(*backend_);
    builder->page_bridge(std::make_unique<bridge::BridgeHost>());
    builder->on_window_event([](const shell::Window& window, WindowEvent& event) {
      // What the client's handler does with a close request.
      if (event.kind != WindowEventKind::CloseRequested) return;
      (void)window.hide();
      event.veto();
    });
    std::thread worker;
    builder->setup([&](shell::AppHandle& handle) -> Result<void> {
      worker = std::thread([&] {
        steps(*this);
        (void)backend_->post([&handle] { handle.exit(0); });
      });
      return {};
    });
    auto app = builder->build(local_content_context(url));
    ASSERT_TRUE(app.ok());
    (void)(*app)->run();
    if (worker.joinable()) worker.join();
    server_.reset();
  }

 private:
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<PageServer> server_;
  std::size_t traced_ = 0;
};

// A window of the test's own that drags a file list, as a file manager does.
struct DragSource {
  GtkWidget* window = nullptr;
  std::string uri;

  static void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
    const std::string& uri = static_cast<DragSource*>(self)->uri;
    gchar* uris[] = {const_cast<gchar*>(uri.c_str()), nullptr};
    gtk_selection_data_set_uris(data, uris);
  }

  void open(const std::string& file_uri) {
    uri = file_uri;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(&DragSource::on_get), this);
    gtk_window_move(GTK_WINDOW(window), 1350, 850);
    gtk_widget_show_all(window);
  }
  void close() {
    if (window != nullptr) gtk_widget_destroy(window);
    window = nullptr;
  }
};

std::string window_arg(X11Observer::WindowId window) { return std::to_string(window); }

TEST(GtkWindowEvents, ThePageHearsWhatTheDesktopDid) {
  LocalContentApp app;
  app.run([](LocalContentApp& a) {
    X11Observer x;
    X11Observer::WindowId window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.active_window() == window; });
    eventually([&] { return a.requested("/listening") || a.requested("/failed/"); });
    ASSERT_TRUE(a.requested("/listening"));

    // Resized and moved by the window manager.
    xdotool("windowsize " + window_arg(window) + " 1000 700");
    eventually([&] { return a.reported("mirvel://resized", {{"width", 1000}, {"height", 700}}); });
    xdotool("windowmove " + window_arg(window) + " 100 120");
    eventually([&] { return a.reported("mirvel://moved", {{"x", 100}, {"y", 120}}); });

    // Another program takes the focus, and the client takes it back.
    auto other = x.open_other_window("another program");
    eventually([&] {
      x.activate(other);
      return x.active_window() == other;
    });
    eventually([&] { return a.reported("mirvel://blur", nullptr); });
    a.on_loop([&] { return a.backend().focus_window("main").ok(); });
    eventually([&] { return a.reported("mirvel://focus", nullptr); });

    // The desktop switches to a dark look and back: through the dark
    // preference, then through a theme whose name marks it dark.
    a.on_loop([] {
      set_prefer_dark_theme(true);
      return 0;
    });
    eventually([&] { return a.reported("mirvel://theme-changed", "dark"); });
    a.on_loop([] {
      set_theme_name("Adwaita-dark");
      set_prefer_dark_theme(false);
      return 0;
    });
    a.on_loop([] {
      set_theme_name("Adwaita");
      return 0;
    });
    eventually([&] { return a.reported("mirvel://theme-changed", "light"); });
    int theme_reports = 0;
    for (const auto& report : a.reports()) theme_reports += report[0] == "mirvel://theme-changed" ? 1 : 0;
    EXPECT_EQ(theme_reports, 2);  // the dark theme name under a dark preference changed nothing

    // A second web view is announced to the first page.
    a.on_loop([&] { return a.backend().create_window(client_window_spec("about:blank")).ok(); });
    EXPECT_FALSE(a.reported_name("mirvel://webview-created"));  // its label is taken; nothing was created
    auto second = client_window_spec("about:blank");
    second.label = "second";
    second.title = "second";
    second.visible = false;
    ASSERT_TRUE(a.on_loop([&] { return a.backend().create_window(second).ok(); }));
    eventually([&] { return a.reported("mirvel://webview-created", {{"label", "second"}}); });

    // Closing only asks; the handler hides the window instead.
    x.request_close(window);
    eventually([&] { return a.reported("mirvel://close-requested", nullptr); });
    eventually([&] { return !x.mapped(window); });
  });
}

TEST(GtkWindowEvents, AFileDraggedOverThePageAndDroppedOrTakenAway) {
  char folder_template[] = "/tmp/mirvel-drop-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  const std::string path = folder + "/meeting notes.txt";
  g_file_set_contents(path.c_str(), "notes", -1, nullptr);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  const std::string file_uri = uri;
  g_free(uri);

  LocalContentApp app;
  DragSource source;
  app.run([&](LocalContentApp& a) {
    X11Observer x;
    X11Observer::WindowId window = 0, source_window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.active_window() == window; });
    eventually([&] { return a.requested("/listening") || a.requested("/failed/"); });
    ASSERT_TRUE(a.requested("/listening"));
    a.on_loop([&] {
      source.open(file_uri);
      return 0;
    });
    eventually([&] { return (source_window = x.find_window("drag source")) != 0 && x.mapped(source_window); });
    const std::string target = "mousemove --window " + window_arg(window);

    // Press on the file, pull it past the drag threshold, into the page.
    xdotool("mousemove --window " + window_arg(source_window) + " 40 40 mousedown 1");
    xdotool("mousemove --window " + window_arg(source_window) + " 70 70");
    xdotool(target + " 300 200");
    eventually([&] {
      return a.reported("mirvel://file-drag-entered", {{"paths", {path}}, {"position", {{"x", 300}, {"y", 200}}}});
    });
    xdotool(target + " 320 210");
    eventually([&] { return a.reported("mirvel://file-drag-over", {{"position", {{"x", 320}, {"y", 210}}}}); });
    xdotool("mouseup 1");
    eventually([&] {
      return a.reported("mirvel://file-dropped", {{"paths", {path}}, {"position", {{"x", 320}, {"y", 210}}}});
    });
    EXPECT_FALSE(a.reported_name("mirvel://file-drag-left"));  // GTK's leave before the drop is no leave

    // The same file again, taken back out of the window before letting go.
    xdotool("mousemove --window " + window_arg(source_window) + " 40 40 mousedown 1");
    xdotool("mousemove --window " + window_arg(source_window) + " 70 70");
    xdotool(target + " 400 300");
    eventually([&] {
      return a.reported("mirvel://file-drag-entered", {{"paths", {path}}, {"position", {{"x", 400}, {"y", 300}}}});
    });
    xdotool("mousemove --window " + window_arg(source_window) + " 60 60");
    eventually([&] { return a.reported("mirvel://file-drag-left", nullptr); });
    xdotool("mouseup 1");
    a.on_loop([&] {
      source.close();
      return 0;
    });
  });
  g_remove(path.c_str());
  g_rmdir(folder.c_str());
}

TEST(GtkWindowEvents, AScaleFactorChangeIsToldInDevicePixels) {
  LocalContentApp app;
  app.run([](LocalContentApp& a) {
    X11Observer x;
    X11Observer::WindowId window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.mapped(window); });
    eventually([&] { return a.requested("/listening") || a.requested("/failed/"); });
    ASSERT_TRUE(a.requested("/listening"));
    a.on_loop([] {
      set_window_scale(2);
      return 0;
    });
    eventually([&] { return a.reported_name("mirvel://scale-factor-changed"); });
    for (const auto& report : a.reports()) {
      if (report[0] != "mirvel://scale-factor-changed") continue;
      EXPECT_EQ(report[1]["scaleFactor"], 2.0);
      // The client area counted in device pixels: twice the logical size.
      EXPECT_EQ(report[1]["size"]["width"].get<int>() % 2, 0);
      EXPECT_GE(report[1]["size"]["width"].get<int>(), 1800);
    }
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
