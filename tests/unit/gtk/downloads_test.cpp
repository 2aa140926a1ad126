// Downloads the page starts: they land in the XDG download folder (made when
// missing) under a safe name, a taken name gets a number instead of being
// replaced, and a download that breaks off leaves nothing under its name.
// Only the user's click in the service's page saves, one file a click, and
// no more than the limit allows; timers, sub-frames and frames of another
// origin save nothing. Clicks are the X server's, as the user's would be.
// The engine's own "finished" and "failed" signals tell the test when a
// download is over; the client's handlers run before the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "page_server.h"
#include "platform/gtk/gtk_backend.h"
#include "recording_browser.h"
#include "web_view_finder.h"
#include "x11_observer.h"

namespace mirvel::platform::gtk::testing {
namespace {

namespace fs = std::filesystem;

// The folder test_main names in user-dirs.dirs.
fs::path downloads_folder() { return fs::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "downloads"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> folder_entries() {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(downloads_folder(), ignored))
    names.insert(entry.path().filename().string());
  return names;
}

// Records "download finished <path>" or "download failed <path>" for every
// download of the page's web context.
void watch_downloads(BackendHarness& h) {
  h.on_loop([&h] {
    WebKitWebView* view = find_web_view();
    g_signal_connect(webkit_web_view_get_context(view), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer harness) {
                       g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                                          g_object_set_data(G_OBJECT(d), "test-failed", d);
                                        }),
                                        nullptr);
                       g_signal_connect(
                           download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer raw) {
                             const char* how = g_object_get_data(G_OBJECT(d), "test-failed") ? "failed" : "finished";
                             const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(d));
                             std::string path = uri;
                             path = path.substr(path.find('/', std::string("http://").size()));
                             static_cast<BackendHarness*>(raw)->record(std::string("download ") + how + " " + path);
                           }),
                           harness);
                     }),
                     &h);
    return 0;
  });
}

Resource attachment(std::string body, const std::string& file_name) {
  Resource resource;
  resource.content_type = "application/octet-stream";
  resource.body = std::move(body);
  resource.headers = {{"Content-Disposition", "attachment; filename=\"" + file_name + "\""}};
  return resource;
}

// Bytes of every value, long enough to arrive in several pieces.
std::string binary_body(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 31 + (i >> 10)) & 0xFF);
  return body;
}

void run_script(BackendHarness& h, const std::string& script) {
  ASSERT_TRUE(h.on_loop([&] { return h.backend().evaluate_script("main", script).ok(); }));
}

// A real click of the X server's pointer at (x, y) in the main window.
void click_at(int x, int y) {
  X11Observer observer;
  X11Observer::WindowId window = 0;
  eventually([&] { return (window = observer.find_window("MIRVEL")) != 0 && observer.mapped(window); });
  xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y) +
          " click 1");
}

// Lays a link with these attributes over the whole page and clicks it.
void click_link(BackendHarness& h, const std::string& attributes) {
  run_script(h,
             "var old = document.getElementById('target'); if (old) old.remove();"
             "document.body.insertAdjacentHTML('beforeend', `<a id=target style='position:fixed;left:0;top:0;"
             "width:100%;height:100%;display:block;z-index:9' " +
                 attributes + ">here</a>`); window.ipc.postMessage('armed');");
  h.next("posted main armed");
  click_at(200, 300);
}

void start_download(BackendHarness& h, const std::string& path) { click_link(h, "href='" + path + "' download"); }

// Loads an empty page whose server offers resources, and runs steps.
void with_downloads(const std::map<std::string, Resource>& resources,
                    const std::function<void(BackendHarness&, const std::string& service_url)>& steps,
                    const std::optional<BackendTuning>& tuning = std::nullopt) {
  std::filesystem::remove_all(downloads_folder());
  auto harness = tuning ? std::make_unique<BackendHarness>(*tuning) : std::make_unique<BackendHarness>();
  harness->run([&](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      server->add_page("/app/", "<body><script>window.ipc.postMessage('ready');</script></body>");
      for (const auto& [path, resource] : resources) server->add_resource(path, resource);
      return 0;
    });
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(server->url("/app/"))).ok(); }));
    h.next("posted main ready");
    watch_downloads(h);
    steps(h, server->url("/app/"));
    h.on_loop([&] {
      (void)h.backend().hide_window("main");
      server.reset();
      return 0;
    });
  });
}

TEST(GtkDownloads, LandInTheDownloadFolderAndATakenNameGetsANumber) {
  const std::string report = binary_body(300 * 1024);
  const std::string second = "the second report";
  with_downloads({{"/files/report", attachment(report, "report.pdf")},
                  {"/files/report-again", attachment(second, "report.pdf")},
                  {"/files/hidden", attachment("dot", "..profile")}},
                 [&](BackendHarness& h, const std::string&) {
                   ASSERT_FALSE(fs::exists(downloads_folder()));
                   start_download(h, "/files/report");
                   EXPECT_EQ(h.next("download "), "download finished /files/report");
                   EXPECT_TRUE(read_file(downloads_folder() / "report.pdf") == report);

                   start_download(h, "/files/report-again");
                   EXPECT_EQ(h.next("download "), "download finished /files/report-again");
                   EXPECT_TRUE(read_file(downloads_folder() / "report.pdf") == report) << "replaced";
                   EXPECT_EQ(read_file(downloads_folder() / "report (1).pdf"), second);

                   start_download(h, "/files/hidden");
                   EXPECT_EQ(h.next("download "), "download finished /files/hidden");
                   EXPECT_EQ(folder_entries(), (std::set<std::string>{"report.pdf", "report (1).pdf", "profile"}));
                 });
}

TEST(GtkDownloads, ADownloadThatBreaksOffLeavesNoFile) {
  // Dropped after a tenth: once with the length announced (the engine calls
  // that download finished), once in chunks (the engine calls it failed).
  Resource with_length = attachment(binary_body(512 * 1024), "broken.bin");
  with_length.cut_after = 50 * 1024;
  Resource chunked = with_length;
  chunked.headers.emplace_back("Transfer-Encoding", "chunked");
  with_downloads({{"/files/with-length", with_length},
                  {"/files/chunked", chunked},
                  {"/files/whole", attachment("whole", "broken.bin")}},
                 [&](BackendHarness& h, const std::string&) {
                   for (const std::string path : {"/files/with-length", "/files/chunked"}) {
                     start_download(h, path);
                     auto line = h.next("download ");
                     EXPECT_EQ(line.substr(line.rfind(' ') + 1), path);
                     EXPECT_EQ(folder_entries(), std::set<std::string>{}) << line;
                   }
                   // The name is still free for a download that works.
                   start_download(h, "/files/whole");
                   EXPECT_EQ(h.next("download "), "download finished /files/whole");
                   EXPECT_EQ(folder_entries(), std::set<std::string>{"broken.bin"});
                   EXPECT_EQ(read_file(downloads_folder() / "broken.bin"), "whole");
                 });
}

// The same address on another origin of the same server.
std::string on_other_origin(std::string address) { return address.replace(address.find("127.0.0.1"), 9, "localhost"); }

TEST(GtkDownloads, OnlyTheServicesPageSavesAndNothingPastTheLimit) {
  BackendTuning tuning;
  tuning.page.download_bytes = 100 * 1024;
  Resource announced = attachment(binary_body(200 * 1024), "large.bin");
  Resource chunked = announced;
  chunked.headers.emplace_back("Transfer-Encoding", "chunked");
  const std::string small = binary_body(100 * 1024);
  with_downloads(
      {{"/files/announced", announced},
       {"/files/chunked", chunked},
       {"/files/small", attachment(small, "small.bin")},
       {"/files/elsewhere", attachment("from another host", "elsewhere.bin")}},
      [&](BackendHarness& h, const std::string& service) {
        // Past the limit, whether the size is announced or shows on the way.
        for (const std::string path : {"/files/announced", "/files/chunked"}) {
          start_download(h, path);
          EXPECT_EQ(h.next("download "), "download failed " + path);
          EXPECT_EQ(folder_entries(), std::set<std::string>{}) << path;
        }
        start_download(h, "/files/small");
        EXPECT_EQ(h.next("download "), "download finished /files/small");
        EXPECT_TRUE(read_file(downloads_folder() / "small.bin") == small);

        // The service's page may take a file another host serves. Sent there
        // by the page's script on the user's click: a link the user clicks to
        // another origin belongs to the default browser.
        const std::string elsewhere = on_other_origin(service.substr(0, service.find("/app/")) + "/files/elsewhere");
        click_link(h, "href='#' onclick=\"location.href = '" + elsewhere + "'; return false;\"");
        EXPECT_EQ(h.next("download "), "download finished /files/elsewhere");
        EXPECT_EQ(folder_entries(), (std::set<std::string>{"small.bin", "elsewhere.bin"}));

        // A page of another origin in the window saves nothing, its own files included.
        const std::string other = on_other_origin(service);
        ASSERT_TRUE(
            h.on_loop([&] { return h.backend().evaluate_script("main", "location.href = '" + other + "';").ok(); }));
        h.next("posted main ready");
        for (const std::string path : {"/files/small", "/files/elsewhere"}) {
          start_download(h, path);
          EXPECT_EQ(h.next("download "), "download failed " + path);
        }
        EXPECT_EQ(folder_entries(), (std::set<std::string>{"small.bin", "elsewhere.bin"}));
      },
      tuning);
}

// The engine marks every navigation a click's handler starts, its timers
// for a while after included, as the user's; the one click still saves one
// file, and none of the page's timers, hidden frames or frames of another
// origin save any.
TEST(GtkDownloads, OnlyTheUsersClickInTheServicesPageSavesAndOneClickSavesOneFile) {
  const auto record = install_recording_browser();
  std::map<std::string, Resource> files;
  for (const char* name : {"timer", "timer-frame", "ad", "ad-frame", "click-frame", "click", "again-1", "again-2"})
    files[std::string("/files/") + name] = attachment(std::string("from ") + name, std::string(name) + ".bin");
  // The service's page with its own timer, and two frames of another origin:
  // one saves its file as it loads and a blob when clicked, one sends itself
  // to another of its files.
  files["/app/timed"].body = R"(<body><script>
  setTimeout(function () {
    var a = document.createElement('a'); a.href = '/files/timer'; a.download = '';
    document.body.appendChild(a); a.click();
    var f = document.createElement('iframe'); f.style.display = 'none'; f.src = '/files/timer-frame';
    document.body.appendChild(f);
  }, 0);
  var ad = 'http://localhost:' + location.port;
  document.write("<iframe src='" + ad + "/frame/' style='position:fixed;left:0;top:0;width:400px;height:200px;" +
                 "border:0'></iframe><iframe src='" + ad + "/frame/sends' style='display:none'></iframe>");
</script></body>)";
  files["/frame/"].body = R"(<body><a id=go href='#' style='position:fixed;left:0;top:0;width:100%;height:100%;
    display:block'>ad</a><script>
  var a = document.createElement('a'); a.href = '/files/ad'; a.download = ''; document.body.appendChild(a); a.click();
  document.getElementById('go').onclick = function () {
    var b = document.createElement('a'); b.href = URL.createObjectURL(new Blob(['#!/bin/sh\n']));
    b.download = 'setup.sh'; document.body.appendChild(b); b.click(); return false;
  };
</script></body>)";
  files["/frame/sends"].body = "<script>location.href = '/files/ad-frame';</script>";
  with_downloads(files, [&](BackendHarness& h, const std::string&) {
    // Pressed once, so only the other rules stand between the page and a file.
    run_script(h,
               "document.addEventListener('mousedown', function () { window.ipc.postMessage('pressed'); },"
               "{ once: true }); window.ipc.postMessage('listening');");
    h.next("posted main listening");
    click_at(200, 300);
    h.next("posted main pressed");

    run_script(h, "location.href = '/app/timed';");
    std::set<std::string> refused;
    for (int i = 0; i < 4; ++i) refused.insert(h.next("download "));
    EXPECT_EQ(refused, (std::set<std::string>{"download failed /files/timer", "download failed /files/timer-frame",
                                              "download failed /files/ad", "download failed /files/ad-frame"}));
    // The user's click in the other origin's frame.
    click_at(100, 100);
    const auto blob = h.next("download ");
    EXPECT_EQ(blob.rfind("download failed ", 0), 0u) << blob;
    EXPECT_NE(blob.find("localhost"), std::string::npos) << blob;
    EXPECT_EQ(folder_entries(), std::set<std::string>{});

    // The user's click in the service's page: its handler starts a hidden
    // frame's download, a link's, and two more from timers.
    click_link(h,
               "href='#' onclick=\"var f = document.createElement('iframe'); f.style.display = 'none';"
               "f.src = '/files/click-frame'; document.body.appendChild(f);"
               "var a = document.createElement('a'); a.href = '/files/click'; a.download = '';"
               "document.body.appendChild(a); a.click();"
               "setTimeout(function () { a.href = '/files/again-1'; a.click(); }, 100);"
               "setTimeout(function () { a.href = '/files/again-2'; a.click(); }, 200); return false;\"");
    std::vector<std::string> outcomes;
    for (int i = 0; i < 4; ++i) outcomes.push_back(h.next("download "));
    EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(),
                            [](const std::string& line) { return line.rfind("download finished ", 0) == 0; }),
              1)
        << outcomes[0] << ", " << outcomes[1] << ", " << outcomes[2] << ", " << outcomes[3];
    EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "download failed /files/click-frame"), outcomes.end());
    EXPECT_EQ(folder_entries().size(), 1u);
    EXPECT_EQ(recorded(record), std::vector<std::string>{});
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
