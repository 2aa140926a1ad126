// The bridge's hot paths: one endpoint request from parse to response (the
// remote page's refused request, and an admitted request from local content),
// and the fallback answer script for a 1 MiB JSON array.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "bridge/fallback_answers.h"
#include "running_app.h"

// Heap allocations, reported per iteration next to the times. The global
// operator new and delete below pair malloc with free; GCC cannot see that
// through inlined std::allocator calls and warns about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Per thread: the benchmarks count what their own thread allocates.
thread_local std::uint64_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace mirvel::bridge {
namespace {

// Counts the allocations made while timing runs (pauses excluded by the caller).
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(allocations) {}
  void exclude(std::uint64_t count) { excluded_ += count; }
  ~AllocationCounter() {
    const auto made = allocations - start_ - excluded_;
    state_.counters["allocs"] =
        benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
  std::uint64_t excluded_ = 0;
};

platform::EndpointRequest request_for(const std::string& key, const std::string& origin) {
  platform::EndpointRequest request;
  request.method = "POST";
  request.path = "/plugin%3Aapp%7Cname";
  request.headers = {{"Content-Type", "application/json"},
                     {"Bridge-Callback", "3735928559"},
                     {"Bridge-Error", "4027432687"},
                     {"Bridge-Invoke-Key", key},
                     {"Origin", origin}};
  request.body = {'{', '}'};
  request.webview_label = "main";
  return request;
}

// From the request as the web view hands it over to the response the bridge
// gives back. Building the requests is the web view's work and is left out.
void endpoint_request(benchmark::State& state, const std::string& origin, const std::string& expected_answer) {
  constexpr int kBatch = 512;
  auto& app = RunningApp::instance();
  const auto request = request_for(app.handle().invoke_key(), origin);
  std::vector<platform::EndpointRequest> batch;
  std::string answer;
  const platform::EndpointResponder respond = [&answer](platform::EndpointResponse response) {
    benchmark::DoNotOptimize(response.body.data());
    if (answer.empty()) answer.assign(response.body.begin(), response.body.end());
  };
  AllocationCounter counter(state);
  while (state.KeepRunningBatch(kBatch)) {
    state.PauseTiming();
    const auto before = allocations;
    batch.assign(kBatch, request);
    counter.exclude(allocations - before);
    state.ResumeTiming();
    for (auto& given : batch) app.bridge().on_endpoint_request(app.handle(), std::move(given), respond);
  }
  if (answer != expected_answer) state.SkipWithError(("unexpected answer " + answer).c_str());
}

void BM_EndpointRequestRefusedRemote(benchmark::State& state) {
  endpoint_request(state, "https://app.mirvel.io", "\"Command plugin:app|name not allowed by ACL\"");
}
BENCHMARK(BM_EndpointRequestRefusedRemote);

void BM_EndpointRequestAdmittedLocal(benchmark::State& state) {
  endpoint_request(state, "http://mirvel.localhost", "\"MIRVEL\"");
}
BENCHMARK(BM_EndpointRequestAdmittedLocal);

void BM_FallbackAnswerScript1MiBArray(benchmark::State& state) {
  // A JSON array of small records, 1 MiB in all.
  std::string json = "[";
  for (int i = 0; json.size() < (1u << 20) - 64; ++i) {
    json += "{\"id\":" + std::to_string(i) + ",\"name\":\"user \\\"" + std::to_string(i) + "\\\"\",\"active\":true},";
  }
  json.back() = ']';
  const shell::InvokeAnswer answer{shell::InvokeAnswer::Kind::OkJson, json, {}};
  AllocationCounter counter(state);
  for (auto _ : state) {
    auto script = fallback_answer_script(1, 2, answer);
    benchmark::DoNotOptimize(script.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_FallbackAnswerScript1MiBArray)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirvel::bridge
