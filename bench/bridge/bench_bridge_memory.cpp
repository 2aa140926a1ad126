// What one large endpoint request costs the process in memory: a POST whose
// JSON body is one string argument of 1, 32 or 256 MiB, refused (the remote
// page) and admitted (local content), through the bridge host as a backend
// hands it over, twice in a row. Each case runs in a process of its own, so
// that one case's heap does not colour the next; the figures are the resident
// set above the running client's, from /proc/self/status, in MiB:
//   peak   the highest point from building the request (the backend's copy
//          of the body, counted in) until it is answered (VmHWM, reset just
//          before), also as a multiple of the body's size,
//   after  once it is answered and the request is gone.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "running_app.h"

namespace mirvel::bridge {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A field of /proc/self/status, in bytes.
std::size_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

platform::EndpointRequest request_with(const std::string& key, bool admitted, std::size_t body_size) {
  platform::EndpointRequest request;
  request.method = "POST";
  request.path = "/plugin%3Aapp%7Cname";
  request.headers = {{"Content-Type", "application/json"},
                     {"Bridge-Callback", "1"},
                     {"Bridge-Error", "2"},
                     {"Bridge-Invoke-Key", key},
                     {"Origin", admitted ? "http://mirvel.localhost" : "https://app.mirvel.io"}};
  // {"data":"xxx…"}: one string argument, the body exactly body_size bytes.
  const std::string head = "{\"data\":\"";
  const std::string tail = "\"}";
  request.body.reserve(body_size);
  request.body.assign(head.begin(), head.end());
  request.body.resize(body_size - tail.size(), 'x');
  request.body.insert(request.body.end(), tail.begin(), tail.end());
  request.webview_label = "main";
  return request;
}

// Sends the request and waits for its answer; returns the answer's text.
std::string answer_to(RunningApp& app, platform::EndpointRequest request) {
  std::mutex mutex;
  std::condition_variable answered;
  std::string answer;
  bool done = false;
  app.bridge().on_endpoint_request(app.handle(), std::move(request), [&](platform::EndpointResponse response) {
    std::lock_guard lock(mutex);
    answer.assign(response.body.begin(), response.body.end());
    done = true;
    answered.notify_all();
  });
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return done; });
  return answer;
}

int run_case(std::size_t mib, bool admitted) {
  auto& app = RunningApp::instance();
  // The first requests build what every later one reuses.
  (void)answer_to(app, request_with(app.handle().invoke_key(), admitted, 64));
  const std::size_t base = status_bytes("VmRSS");
  const auto mib_of = [&](std::size_t bytes) { return static_cast<double>(bytes > base ? bytes - base : 0) / kMiB; };
  std::printf("| %zu MiB | %s |", mib, admitted ? "admitted" : "refused");
  // Twice: the allocator sets its policy by what the first one freed, so the
  // second is what a client that has seen such a request before pays.
  std::string answer;
  for (int round = 0; round < 2; ++round) {
    auto request = request_with(app.handle().invoke_key(), admitted, mib * kMiB);
    reset_peak();
    answer = answer_to(app, std::move(request));
    const std::size_t peak = status_bytes("VmHWM");
    const std::size_t after = status_bytes("VmRSS");
    std::printf(" %.1f (%.2f x) | %.1f |", mib_of(peak), mib_of(peak) / static_cast<double>(mib), mib_of(after));
  }
  std::printf(" %.40s |\n", answer.c_str());
  return 0;
}

}  // namespace
}  // namespace mirvel::bridge

int main(int argc, char** argv) {
  if (argc == 3)
    return mirvel::bridge::run_case(std::strtoull(argv[1], nullptr, 10), std::string(argv[2]) == "admitted");
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  std::printf("| body | request | peak, 1st (MiB, x body) | after, 1st | peak, 2nd | after, 2nd | answer |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (const char* mode : {"refused", "admitted"}) {
    for (const char* mib : {"1", "32", "256"}) {
      const std::string command = std::string("'") + self + "' " + mib + " " + mode;
      if (std::system(command.c_str()) != 0) return 1;
    }
  }
  return 0;
}
