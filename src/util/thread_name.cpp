/*
 * Shortens thread names to what Linux accepts and applies them from inside the thread being named,
 * before its body runs.
 */
#include "util/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>

namespace ksrn {

namespace {
constexpr size_t kMaxThreadName = 15;
}

std::string fit_thread_name(std::string_view name) {
  if (name.size() <= kMaxThreadName) return std::string(name);
  const size_t dash = name.rfind('-');
  const bool port_suffix = dash != std::string_view::npos && dash + 1 < name.size() &&
                           std::all_of(name.begin() + dash + 1, name.end(), [](char c) { return std::isdigit(uint8_t(c)); });
  // A suffix of 15 bytes or more, dash included, would leave no room for a prefix, so such a name
  // is cut plainly.
  if (!port_suffix || name.size() - dash >= kMaxThreadName) return std::string(name.substr(0, kMaxThreadName));
  const std::string_view suffix = name.substr(dash);
  return std::string(name.substr(0, kMaxThreadName - suffix.size())) + std::string(suffix);
}

void set_thread_name(std::string_view name) {
  // Linux refuses a longer name outright instead of cutting it, hence the fitting first.
  pthread_setname_np(pthread_self(), fit_thread_name(name).c_str());
}

std::thread spawn_named(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    set_thread_name(name);
    body();
  });
}

}  // namespace ksrn
