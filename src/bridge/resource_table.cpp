/*
 * Stores images by web view label and then by id under one mutex, so that close() finds an id only
 * with the label it was added for and forget_webview() drops all that label still holds at once.
 */
#include "bridge/resource_table.h"

#include <atomic>

namespace mirvel::bridge {

namespace {
// The first id is 1. Relaxed order is enough, because the counter only has to give distinct
// numbers and guards no other data.
std::uint32_t next_resource_id() {
  static std::atomic<std::uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

std::uint32_t ResourceTable::add(const std::string& webview_label, Image image) {
  const std::uint32_t id = next_resource_id();
  std::lock_guard lock(mutex_);
  by_webview_[webview_label].insert_or_assign(id, std::move(image));
  return id;
}

bool ResourceTable::close(const std::string& webview_label, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto webview = by_webview_.find(webview_label);
  if (webview == by_webview_.end() || webview->second.erase(id) == 0) return false;
  // Dropping the emptied inner map keeps labels without resources from piling up.
  if (webview->second.empty()) by_webview_.erase(webview);
  return true;
}

void ResourceTable::forget_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  by_webview_.erase(webview_label);
}

std::size_t ResourceTable::count(const std::string& webview_label) const {
  std::lock_guard lock(mutex_);
  auto webview = by_webview_.find(webview_label);
  return webview == by_webview_.end() ? 0 : webview->second.size();
}

}  // namespace mirvel::bridge
