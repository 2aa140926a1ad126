// The real shell and bridge with the "main" window, running its event loop
// on a thread of its own for the whole benchmark run.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/bridge_host.h"
#include "config/access_policy.h"
#include "config/app_config.h"
#include "platform/headless/headless_backend.h"
#include "shell/app.h"

namespace mirvel::bridge {

// Builds one client on the headless backend at the first call of instance() and lends its handle
// and bridge to the benchmarks. The constructor returns only once the setup callback has set
// ready_, so no caller gets an app that is still starting.
class RunningApp {
 public:
  static RunningApp& instance() {
    static RunningApp app;
    return app;
  }

  shell::AppHandle& handle() { return app_->handle(); }
  BridgeHost& bridge() { return *bridge_; }

  ~RunningApp() {
    // The exit comes before the join: run() has to return on the loop thread, or the join would
    // wait forever.
    app_->handle().exit(0);
    loop_.join();
  }

 private:
  RunningApp() {
    auto builder = shell::Builder::create(backend_);
    auto owned = std::make_unique<BridgeHost>();
    // Taken before the move, after which bridge_ only borrows the host.
    bridge_ = owned.get();
    builder->page_bridge(std::move(owned));
    builder->setup([this](shell::AppHandle&) -> Result<void> {
      std::lock_guard lock(mutex_);
      ready_ = true;
      ready_changed_.notify_all();
      return {};
    });
    auto context = std::make_shared<shell::AppContext>();
    context->config = config::create_app_config("https://app.mirvel.io/", "io.mirvel.app").value();
    context->package_info = config::create_package_info().value();
    context->access_policy = policy::create_access_policy().value();
    app_ = std::move(builder->build(context).value());
    loop_ = std::thread([this] { (void)app_->run(); });
    std::unique_lock lock(mutex_);
    // If setup has already finished, the predicate is true at once and the earlier notification is
    // not missed.
    ready_changed_.wait(lock, [this] { return ready_; });
  }

  // Declared before app_, so it outlives the app built on it.
  platform::HeadlessBackend backend_;
  BridgeHost* bridge_ = nullptr;
  std::unique_ptr<shell::App> app_;
  std::thread loop_;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool ready_ = false;
};

}  // namespace mirvel::bridge
