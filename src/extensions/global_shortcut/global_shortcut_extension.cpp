/*
 * Keeps two records of each shortcut in step: the registration with the system and the entry in
 * the store. Calls from any thread pass through a helper that runs the system part on the
 * event-loop thread and hands back its result. The store is changed only after the system has
 * answered, and only for what it accepted or released. Key events take the opposite way, from the
 * backend's listener through the dispatcher to the store.
 */
#include "extensions/global_shortcut/global_shortcut_extension.h"

#include <future>
#include <set>

#include "shell/app_handle.h"
#include "shell/contained.h"

namespace mirvel::global_shortcut {

namespace {

constexpr std::string_view kRegisterPrefix = "Unable to register hotkey: ";
constexpr std::string_view kUnregisterPrefix = "Failed to unregister hotkey: ";

Error already_registered(const Shortcut& shortcut) {
  return make_error("HotKey already registered: " + shortcut.describe());
}

// The prefixes end in a space because the detail is appended directly.
Error with_prefix(std::string_view prefix, const std::string& detail) {
  return make_error(std::string(prefix) + (detail.empty() ? "the system gave no reason" : detail));
}

// Runs work on the event-loop thread and returns its result. From another
// thread the work is posted and this thread waits; callers must not hold the
// store's lock here, since a press being dispatched on the loop needs it.
Result<void> on_event_loop(platform::Backend& backend, std::function<Result<void>()> work,
                           std::string_view error_prefix) {
  // Posting from the loop thread and then waiting would block the very thread that has to run the
  // work.
  if (backend.on_loop_thread()) return work();
  auto done = std::make_shared<std::promise<Result<void>>>();
  std::future<Result<void>> result = done->get_future();
  // The callers' work captures their locals by reference, which relies on this function waiting
  // for the result before it returns.
  bool posted = shell::post_contained(backend, [done, work = std::move(work), error_prefix] {
    Result<void> result;
    // An exception becomes an ordinary error here; otherwise set_value would be skipped and the
    // waiting thread would get no answer.
    if (auto thrown = shell::contained([&] { result = work(); })) result = with_prefix(error_prefix, *thrown);
    done->set_value(std::move(result));
  });
  if (!posted) return with_prefix(error_prefix, "the event loop no longer takes work");
  try {
    return result.get();
  } catch (const std::future_error&) {
    // The loop ended and dropped the queued work.
    return with_prefix(error_prefix, "the event loop ended before the request ran");
  }
}

ShortcutState state_of(platform::KeyState state) {
  return state == platform::KeyState::Pressed ? ShortcutState::Pressed : ShortcutState::Released;
}

}  // namespace

GlobalShortcutExtension::GlobalShortcutExtension(std::vector<Shortcut> initial, ShortcutHandler app_wide_handler)
    : initial_(std::move(initial)), app_wide_(std::move(app_wide_handler)) {}

Result<void> GlobalShortcutExtension::initialize(shell::AppHandle& app) {
  const platform::HotKeyOwner owner{app.config().identifier, app.config().product_name};
  // The facility is set up before any registration, and a failure ends the start-up with nothing
  // registered.
  if (auto ready = app.backend().init_hotkeys(owner); !ready) return ready;
  // The loop is not running yet, but this is the thread that will run it, so
  // the initial shortcuts are registered directly.
  for (const auto& shortcut : initial_) {
    // Catches a shortcut listed twice in the initial list. register_now() cannot, since it is
    // given one at a time and compares only within a call.
    if (store_.contains(shortcut.id())) return already_registered(shortcut);
    if (auto registered = register_now(app.backend(), {shortcut}); !registered) return registered;
    // Initial shortcuts have no handler of their own; their events are dispatched with the
    // app-wide one.
    store_.insert(shortcut, {});
  }
  // The listener keeps this extension and the app by pointer and reference, so both must outlive
  // it.
  app.set_hotkey_listener([this, &app](std::uint32_t id, platform::KeyState state) {
    dispatch(app, ShortcutEvent{id, state_of(state)});
  });
  return {};
}

// Touches only the system, never the store, and must run on the event-loop thread.
Result<void> GlobalShortcutExtension::register_now(platform::Backend& backend,
                                                  const std::vector<Shortcut>& shortcuts) const {
  std::vector<Shortcut> done;
  std::set<std::uint32_t> ids;
  auto roll_back = [&] {
    // The result is dropped on purpose: the caller is told why the registration failed, not how
    // the clean-up went.
    for (const auto& shortcut : done) (void)backend.unregister_hotkey(shortcut.hotkey());
  };
  for (const auto& shortcut : shortcuts) {
    if (shortcut.code_name().empty()) {
      roll_back();
      return with_prefix(kRegisterPrefix, "unknown key number " + std::to_string(shortcut.key));
    }
    // For the list A, B, A the third insert fails, so A and B are released and the call reports A
    // as already registered.
    if (!ids.insert(shortcut.id()).second) {
      roll_back();
      return already_registered(shortcut);
    }
    platform::HotKeyResult result = backend.register_hotkey(shortcut.hotkey());
    if (result.status != platform::HotKeyStatus::Ok) {
      roll_back();
      if (result.status == platform::HotKeyStatus::AlreadyRegistered) return already_registered(shortcut);
      return with_prefix(kRegisterPrefix, result.system_error);
    }
    // Added only after the system accepted it, so a rollback never releases a combination that
    // this call did not obtain.
    done.push_back(shortcut);
  }
  return {};
}

Result<void> GlobalShortcutExtension::register_shortcut(shell::AppHandle& app, const Shortcut& shortcut,
                                                        ShortcutHandler per_shortcut) {
  return register_shortcuts(app, {shortcut}, per_shortcut);
}

Result<void> GlobalShortcutExtension::register_shortcuts(shell::AppHandle& app, const std::vector<Shortcut>& shortcuts,
                                                         const ShortcutHandler& per_shortcut) {
  if (shortcuts.empty()) return {};
  // The system would refuse these too; asking the store first gives the same
  // answer on facilities that let one program grab a combination twice.
  for (const auto& shortcut : shortcuts) {
    if (store_.contains(shortcut.id())) return already_registered(shortcut);
  }
  platform::Backend& backend = app.backend();
  auto registered = on_event_loop(
      backend, [this, &backend, &shortcuts] { return register_now(backend, shortcuts); }, kRegisterPrefix);
  if (!registered) return registered;
  // Reached only when the whole list was accepted, so an error leaves the store as it was.
  for (const auto& shortcut : shortcuts) store_.insert(shortcut, per_shortcut);
  return {};
}

Result<void> GlobalShortcutExtension::unregister_shortcuts(shell::AppHandle& app,
                                                           const std::vector<Shortcut>& shortcuts) {
  if (shortcuts.empty()) return {};
  platform::Backend& backend = app.backend();
  // Filled on the loop thread and read here afterwards, so the store itself is not touched from
  // inside the work.
  std::vector<Shortcut> released;
  auto unregistered = on_event_loop(
      backend,
      [&backend, &shortcuts, &released]() -> Result<void> {
        std::optional<Error> first_error;
        for (const auto& shortcut : shortcuts) {
          platform::HotKeyResult result = backend.unregister_hotkey(shortcut.hotkey());
          if (result.status == platform::HotKeyStatus::Ok) {
            released.push_back(shortcut);
          } else if (!first_error) {
            // Remembers the first refusal without leaving the loop. If the second of three is
            // refused, the first and third are still released and erased, and the second's error
            // is returned.
            first_error = with_prefix(kUnregisterPrefix, result.system_error);
          }
        }
        if (first_error) return *first_error;
        return {};
      },
      kUnregisterPrefix);
  // `released` is only written by the work, which has finished (or never ran) here.
  for (const auto& shortcut : released) store_.erase(shortcut.id());
  return unregistered;
}

Result<void> GlobalShortcutExtension::unregister_all(shell::AppHandle& app) {
  // With an empty store this succeeds without involving the event loop.
  return unregister_shortcuts(app, store_.shortcuts());
}

// Answers from the store, so a combination held by another program counts as not registered.
bool GlobalShortcutExtension::is_registered(const Shortcut& shortcut) const { return store_.contains(shortcut.id()); }

void GlobalShortcutExtension::dispatch(shell::AppHandle& app, const ShortcutEvent& event) const {
  // The app-wide handler lives here and not in the store, so it has to accompany each event.
  store_.dispatch(app, event, app_wide_);
}

}  // namespace mirvel::global_shortcut
