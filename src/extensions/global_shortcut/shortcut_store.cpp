/*
 * Keeps shortcuts and their handlers in a map keyed by Shortcut::id(), the same number an event
 * carries. Each public method takes the mutex for its whole run, and the mutex is not recursive.
 */
#include "extensions/global_shortcut/shortcut_store.h"

namespace mirvel::global_shortcut {

bool ShortcutStore::contains(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(id);
}

void ShortcutStore::insert(const Shortcut& shortcut, ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(shortcut.id(), Entry{shortcut, std::move(handler)});
}

void ShortcutStore::erase(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

// Returns copies in ascending order of identifier, so the caller can walk the list and change the
// store meanwhile.
std::vector<Shortcut> ShortcutStore::shortcuts() const {
  std::lock_guard lock(mutex_);
  std::vector<Shortcut> all;
  all.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) all.push_back(entry.shortcut);
  return all;
}

void ShortcutStore::dispatch(shell::AppHandle& app, const ShortcutEvent& event,
                             const ShortcutHandler& app_wide) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(event.id);
  // An event whose shortcut is no longer stored is dropped, for the app-wide handler too.
  if (found == entries_.end()) return;
  const Entry& entry = found->second;
  if (entry.handler) entry.handler(app, entry.shortcut, event);
  if (app_wide) app_wide(app, entry.shortcut, event);
}

}  // namespace mirvel::global_shortcut
