// Cost of the per-request policy work the bridge does: origin classification
// and the access check, admitted and refused.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "config/access_policy.h"
#include "util/url.h"

namespace {

using mirvel::policy::AccessPolicy;
using mirvel::policy::Origin;

// Times authorize, check and classify_origin against one shared policy, which is built on first
// use. The access benchmarks classify their origin before the loop and the classify benchmarks
// parse their URL there, so each figure covers the policy call alone. A policy or URL that cannot
// be made aborts the run.
const AccessPolicy& policy() {
  static const std::shared_ptr<const AccessPolicy> instance = [] {
    auto created = mirvel::policy::create_access_policy();
    if (!created) std::abort();
    // Registered inside the static's initialiser, so it happens once and before any benchmark
    // reads the policy.
    created.value()->register_custom_scheme("asset");
    return created.value();
  }();
  return *instance;
}

mirvel::Url url(const char* text) {
  auto parsed = mirvel::parse_url(text);
  if (!parsed) std::abort();
  return parsed.value();
}

void BM_AuthorizeAdmitted(benchmark::State& state) {
  const Origin origin = policy().classify_origin(url("http://mirvel.localhost/"));
  for (auto _ : state) {
    // The temporary result is destroyed within the iteration, so its clean-up is timed too.
    benchmark::DoNotOptimize(policy().authorize("plugin:window|set_focus", "main", "main", origin).ok());
  }
}
BENCHMARK(BM_AuthorizeAdmitted);

void BM_AuthorizeRefusedRemote(benchmark::State& state) {
  const Origin origin = policy().classify_origin(url("https://app.mirvel.io/meetings/42"));
  for (auto _ : state) {
    // Includes building the refusal message the bridge sends back.
    benchmark::DoNotOptimize(policy().authorize("plugin:notification|notify", "main", "main", origin).ok());
  }
}
BENCHMARK(BM_AuthorizeRefusedRemote);

// Takes the same command, labels and origin as BM_AuthorizeAdmitted, so the two figures can be
// compared directly.
void BM_CheckAdmittedEntries(benchmark::State& state) {
  const Origin origin = policy().classify_origin(url("http://mirvel.localhost/"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(policy().check("plugin:window|set_focus", "main", "main", origin));
  }
}
BENCHMARK(BM_CheckAdmittedEntries);

// Differs from BM_CheckAdmittedEntries only in the command; the origin stays local.
void BM_CheckRefusedUngranted(benchmark::State& state) {
  const Origin origin = policy().classify_origin(url("http://mirvel.localhost/"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(policy().check("plugin:window|close", "main", "main", origin));
  }
}
BENCHMARK(BM_CheckRefusedUngranted);

void BM_ClassifyRemote(benchmark::State& state) {
  const mirvel::Url request = url("https://app.mirvel.io/meetings/42");
  for (auto _ : state) benchmark::DoNotOptimize(policy().classify_origin(request).kind);
}
BENCHMARK(BM_ClassifyRemote);

void BM_ClassifyLocal(benchmark::State& state) {
  const mirvel::Url request = url("http://mirvel.localhost/index.html");
  for (auto _ : state) benchmark::DoNotOptimize(policy().classify_origin(request).kind);
}
BENCHMARK(BM_ClassifyLocal);

// The host is the scheme registered in policy(), "asset", followed by ".localhost", so this case
// depends on that registration.
void BM_ClassifyCustomSchemeHost(benchmark::State& state) {
  const mirvel::Url request = url("http://asset.localhost/logo.png");
  for (auto _ : state) benchmark::DoNotOptimize(policy().classify_origin(request).kind);
}
BENCHMARK(BM_ClassifyCustomSchemeHost);

}  // namespace
