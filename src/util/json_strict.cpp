#include "util/json_strict.h"

#include <algorithm>
#include <set>

#include "util/json_limits.h"

namespace ksrn {
namespace {

// Builds the value with nlohmann's own DOM builder and follows the nesting beside it to find duplicates.
class DuplicateTrackingSax {
 public:
  explicit DuplicateTrackingSax(StrictJson& out) : out_(out), dom_(out.value, false) {}

  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return value() && dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return value() && dom_.string(v); }
  bool binary(Json::binary_t& v) { return value() && dom_.binary(v); }
  bool start_object(std::size_t n) {
    if (!value() || !budget_.enter()) return false;
    frames_.push_back(Frame{true});
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    Frame& f = frames_.back();
    f.current = k;
    if (!f.keys.insert(k).second) f.duplicate = true;
    return dom_.key(k);
  }
  bool end_object() {
    if (frames_.back().duplicate) {
      std::vector<std::string> path;
      for (size_t i = 0; i + 1 < frames_.size(); ++i) path.push_back(frames_[i].current);
      out_.duplicates.push_back(std::move(path));
    }
    frames_.pop_back();
    budget_.leave();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!value() || !budget_.enter()) return false;
    frames_.push_back(Frame{false});
    return dom_.start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    budget_.leave();
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    bool object = false;
    std::set<std::string> keys;
    std::string current;
    size_t index = 0;
    bool duplicate = false;
  };

  // A value begins: inside an array it is the next element.
  bool value() {
    if (!frames_.empty() && !frames_.back().object) frames_.back().current = std::to_string(frames_.back().index++);
    return budget_.value();
  }

  StrictJson& out_;
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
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
  if (!Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true)) return std::nullopt;
  return out;
}

}  // namespace ksrn
