#pragma once
// The bounds every JSON text from outside is read within. Writing a value back out and copying it recurse
// once per level, so a text of a hundred thousand nested arrays, cheap to send, would overflow the stack
// long after the reader accepted it; and a text of tiny values costs dozens of times its own size in memory.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ksrn {

// Deepest nesting of arrays and objects accepted; the program's own documents stay far below it.
inline constexpr size_t kMaxJsonDepth = 64;
// Most values (containers included) in one text: a project of ten thousand cues holds well under a million.
inline constexpr size_t kMaxJsonValues = 2'000'000;

// Counts the nesting and the values while a text is read; false once either bound is passed.
class JsonBudget {
 public:
  // A container opens; it counts as a value as well.
  bool enter() { return ++depth_ <= kMaxJsonDepth; }
  void leave() { --depth_; }
  bool value() { return ++values_ <= kMaxJsonValues; }
  // Why the last refusal happened, for a reader that names its error.
  std::string refusal() const {
    return depth_ > kMaxJsonDepth ? "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                                  : "more than " + std::to_string(kMaxJsonValues) + " values";
  }

 private:
  size_t depth_ = 0;
  size_t values_ = 0;
};

// Builds a value from the reader's events in time linear in the text. nlohmann's own builder files each key
// through the object's insert, which for ordered objects looks through every key already there: an object
// of a hundred thousand keys took most of a minute. Here a new key is appended, and an object past a few
// keys keeps a hashed index of them beside it while it is open. Of duplicate keys the last value counts, at
// the place of the first, as with nlohmann's builder.
template <class J>
class LinearDomBuilder {
 public:
  explicit LinearDomBuilder(J& root) : root_(root) {}

  void value(J v) { place(std::move(v)); }
  void start_object() { open(place(J(J::value_t::object))); }
  void start_array() { open(place(J(J::value_t::array))); }
  void end_container() {
    open_.pop_back();
    member_ = nullptr;
  }
  // Files the key in the innermost open object; false when that object already had it.
  bool key(typename J::string_t& k) {
    Open& o = open_.back();
    auto& object = *o.value->template get_ptr<typename J::object_t*>();
    if constexpr (requires { typename J::object_t::Container; }) {
      auto& members = static_cast<typename J::object_t::Container&>(object);
      if (const auto at = find(o, members, k)) {
        member_ = &members[*at].second;
        return false;
      }
      if (o.index) o.index->emplace(k, members.size());
      members.emplace_back(std::move(k), nullptr);
      member_ = &members.back().second;
      if (!o.index && members.size() > kScanKeys) {
        o.index.emplace();
        for (size_t i = 0; i < members.size(); ++i) o.index->emplace(members[i].first, i);
      }
      return true;
    } else {
      const bool fresh = object.find(k) == object.end();
      member_ = &object[std::move(k)];
      return fresh;
    }
  }

 private:
  // Objects up to this many keys are searched key by key: cheaper than hashing for the usual small ones.
  static constexpr size_t kScanKeys = 16;

  struct Open {
    J* value;
    std::optional<std::unordered_map<std::string, size_t>> index;  // key -> place, once past kScanKeys
  };

  template <class Members>
  static std::optional<size_t> find(const Open& o, const Members& members, const std::string& k) {
    if (o.index) {
      const auto it = o.index->find(k);
      return it == o.index->end() ? std::nullopt : std::optional<size_t>(it->second);
    }
    for (size_t i = 0; i < members.size(); ++i)
      if (members[i].first == k) return i;
    return std::nullopt;
  }

  J* place(J v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    J& parent = *open_.back().value;
    if (parent.is_array()) {
      auto& items = *parent.template get_ptr<typename J::array_t*>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *member_ = std::move(v);
    return member_;
  }
  void open(J* v) { open_.push_back(Open{v, std::nullopt}); }

  J& root_;
  std::vector<Open> open_;
  J* member_ = nullptr;  // where the value of the key just read goes
};

// The linear builder behind the budget.
template <class J>
class BoundedDomSax {
 public:
  explicit BoundedDomSax(J& out) : dom_(out) {}

  bool null() { return add(J(nullptr)); }
  bool boolean(bool v) { return add(J(v)); }
  bool number_integer(typename J::number_integer_t v) { return add(J(v)); }
  bool number_unsigned(typename J::number_unsigned_t v) { return add(J(v)); }
  bool number_float(typename J::number_float_t v, const typename J::string_t&) { return add(J(v)); }
  bool string(typename J::string_t& v) { return add(J(std::move(v))); }
  bool binary(typename J::binary_t&) { return false; }  // never in JSON text
  bool start_object(std::size_t) {
    if (!budget_.value() || !budget_.enter()) return false;
    dom_.start_object();
    return true;
  }
  bool key(typename J::string_t& k) {
    dom_.key(k);
    return true;
  }
  bool end_object() { return end(); }
  bool start_array(std::size_t) {
    if (!budget_.value() || !budget_.enter()) return false;
    dom_.start_array();
    return true;
  }
  bool end_array() { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool add(J v) {
    if (!budget_.value()) return false;
    dom_.value(std::move(v));
    return true;
  }
  bool end() {
    budget_.leave();
    dom_.end_container();
    return true;
  }
  JsonBudget budget_;
  LinearDomBuilder<J> dom_;
};

// Reads a whole text within the bounds; a discarded value when it is not JSON, has anything but white space
// after the value, or passes a bound.
template <class J>
J parse_json_bounded(const char* begin, const char* end) {
  J out;
  BoundedDomSax<J> sax(out);
  if (!J::sax_parse(begin, end, &sax, nlohmann::detail::input_format_t::json, true)) return J(J::value_t::discarded);
  return out;
}

}  // namespace ksrn
