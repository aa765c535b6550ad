/*
 * Values live in an ordered map keyed by name. Each put and remove succeeds and bumps a write
 * count, even the removal of an absent name, so tests can check how often the store was written.
 */
#pragma once
// Settings kept in memory: the try-it-out mode's and the tests' settings store.

#include <map>
#include <string>

#include "platform/settings_store.h"

namespace tovrik::platform {

class MemorySettingsStore final : public SettingsStore {
 public:
  std::string get(std::string_view name, std::string_view fallback = {}) const override {
    auto it = values_.find(std::string(name));
    // The fallback is used only for an absent name; a stored empty string is returned as it is.
    return it == values_.end() ? std::string(fallback) : it->second;
  }
  bool contains(std::string_view name) const override { return values_.count(std::string(name)) != 0; }
  bool put(std::string_view name, std::string_view value) override {
    ++writes_;
    values_[std::string(name)] = std::string(value);
    return true;
  }
  bool remove(std::string_view name) override {
    ++writes_;
    values_.erase(std::string(name));
    return true;
  }
  const std::map<std::string, std::string>& values() const { return values_; }
  int writes() const { return writes_; }

 private:
  std::map<std::string, std::string> values_;
  int writes_ = 0;
};

}  // namespace tovrik::platform
