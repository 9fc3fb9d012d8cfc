#pragma once
// A process-wide value that keeps the first value stored; later stores are dropped.
#include <mutex>
#include <optional>

namespace ksrn {

template <class T>
class SetOnce {
 public:
  bool set(T value) {
    std::lock_guard lock(mu_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;
};

}  // namespace ksrn
