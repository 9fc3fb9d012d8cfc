#pragma once
// Map and set entries made again with the node of an erased one: the follow states and their started
// entries come and go a column (16 at a time) at once, and the fired set drops and takes back the keys of
// the playing follows on every step; each new node was an allocation inside the step.
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ksrn {

// Enough for a few columns' worth of follows; beyond that, erased nodes are freed.
inline constexpr size_t kSpareNodeLimit = 64;

template <class Map>
using SpareNodes = std::vector<typename Map::node_type>;

// Erases the entry at `it`, keeping its node (and the storage of its key) for put_reusing.
template <class Map>
void erase_keeping_node(Map& map, typename Map::iterator it, SpareNodes<Map>& spare) {
  auto node = map.extract(it);
  if (spare.size() < kSpareNodeLimit) spare.push_back(std::move(node));
}

// map[key] = value, in a spare node when a new entry is made and one is at hand; answers the entry. The
// key is looked up once: in an ordered map the place found is where a new entry goes.
template <class Map, class V>
typename Map::iterator put_reusing(Map& map, const std::string& key, V&& value, SpareNodes<Map>& spare) {
  auto at = [&] {
    if constexpr (requires { map.lower_bound(key); })
      return map.lower_bound(key);
    else
      return map.find(key);
  }();
  if (at != map.end() && at->first == key) {
    at->second = std::forward<V>(value);
    return at;
  }
  if (spare.empty()) return map.emplace_hint(at, key, std::forward<V>(value));
  auto node = std::move(spare.back());
  spare.pop_back();
  node.key() = key;
  node.mapped() = std::forward<V>(value);
  return map.insert(at, std::move(node));
}

// set.insert(key), in a spare node when a new entry is made and one is at hand; answers whether it was new.
template <class Set>
bool insert_reusing(Set& set, const std::string& key, SpareNodes<Set>& spare) {
  if (set.find(key) != set.end()) return false;
  if (spare.empty()) return set.insert(key).second;
  auto node = std::move(spare.back());
  spare.pop_back();
  node.value() = key;
  set.insert(std::move(node));
  return true;
}

// Erases the entries `drop` answers true for, keeping their nodes for insert_reusing.
template <class Set, class Drop>
void erase_if_keeping_nodes(Set& set, Drop drop, SpareNodes<Set>& spare) {
  for (auto it = set.begin(); it != set.end();) {
    if (!drop(*it)) {
      ++it;
      continue;
    }
    auto next = std::next(it);
    erase_keeping_node(set, it, spare);
    it = next;
  }
}

}  // namespace ksrn
