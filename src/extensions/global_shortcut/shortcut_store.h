// The registered shortcuts with their optional per-shortcut handlers, under
// one lock. The dispatcher holds that lock while it runs the handlers, so a
// handler must never call back into the store.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "extensions/global_shortcut/shortcut.h"

namespace mirvel::global_shortcut {

class ShortcutStore {
 public:
  bool contains(std::uint32_t id) const;
  // Replaces an entry with the same identifier.
  void insert(const Shortcut& shortcut, ShortcutHandler handler);
  void erase(std::uint32_t id);
  std::vector<Shortcut> shortcuts() const;

  // Under the lock: looks the event's identifier up and, when present, calls
  // the entry's own handler (if any) and then app_wide (if set).
  void dispatch(shell::AppHandle& app, const ShortcutEvent& event, const ShortcutHandler& app_wide) const;

 private:
  struct Entry {
    Shortcut shortcut;
    ShortcutHandler handler;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> entries_;
};

}  // namespace mirvel::global_shortcut
