/*
 * Reads JSON into a StrictJson and records which objects repeat a key. The parser's events drive
 * the builder, the budget and a stack of frames, which have to open and close containers in step,
 * since the frames supply the path to the current object. A repeated key does not fail the parse;
 * callers ask duplicate_at afterwards.
 */
#include "util/json_strict.h"

#include <algorithm>

#include "util/json_limits.h"

namespace ksrn {
namespace {

// Builds the value with the linear builder and follows the nesting beside it to name where a key repeats.
class DuplicateTrackingSax {
 public:
  explicit DuplicateTrackingSax(StrictJson& out) : out_(out), dom_(out.value) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(Json::number_integer_t v) { return add(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return add(v); }
  bool string(Json::string_t& v) { return add(std::move(v)); }
  bool binary(Json::binary_t&) { return false; }  // never in JSON text
  bool start_object(std::size_t) {
    // value() runs before the push because it numbers this container within its parent array.
    if (!value() || !budget_.enter()) return false;
    frames_.push_back(Frame{true});
    dom_.start_object();
    return true;
  }
  bool key(Json::string_t& k) {
    Frame& f = frames_.back();
    // Copied first, because the builder moves the key's text away when the key is new.
    f.current = k;
    if (!dom_.key(k)) f.duplicate = true;
    return true;
  }
  bool end_object() {
    if (frames_.back().duplicate) {
      std::vector<std::string> path;
      // The innermost frame is left out, as its current key lies inside the object being named. In
      // {"a":[{},{"b":1,"b":2}]} the path is "a", "1".
      for (size_t i = 0; i + 1 < frames_.size(); ++i) path.push_back(frames_[i].current);
      out_.duplicates.push_back(std::move(path));
    }
    return end();
  }
  bool start_array(std::size_t) {
    if (!value() || !budget_.enter()) return false;
    frames_.push_back(Frame{false});
    dom_.start_array();
    return true;
  }
  bool end_array() { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    bool object = false;
    // In an object the key last read, in an array the index of the element being read.
    std::string current;
    size_t index = 0;
    bool duplicate = false;
  };

  // A value begins: inside an array it is the next element.
  bool value() {
    if (!frames_.empty() && !frames_.back().object) frames_.back().current = std::to_string(frames_.back().index++);
    return budget_.value();
  }
  bool add(Json v) {
    if (!value()) return false;
    dom_.value(std::move(v));
    return true;
  }
  bool end() {
    frames_.pop_back();
    budget_.leave();
    dom_.end_container();
    return true;
  }

  StrictJson& out_;
  LinearDomBuilder<Json> dom_;
  std::vector<Frame> frames_;
  JsonBudget budget_;
};

}  // namespace

bool StrictJson::duplicate_at(const std::vector<std::string>& path) const {
  return std::find(duplicates.begin(), duplicates.end(), path) != duplicates.end();
}

std::optional<StrictJson> parse_json_strict(std::string_view text) {
  StrictJson out;
  DuplicateTrackingSax sax(out);
  // The builder writes straight into out.value, so a failed parse leaves a partial value there,
  // dropped by returning nullopt.
  if (!Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true)) return std::nullopt;
  return out;
}

}  // namespace ksrn
