/*
 * Holds the process's backup settings and moves them between JSON, memory and "backup.json". Input
 * from a command or the file is converted field by field, then normalised before it is stored, so
 * both routes obey the same limits. The stored copy sits behind a reader-writer lock and is handed
 * out by value. apply_backup_config then carries the enabled switch over to the flags, the threads
 * and the peer table, so it has to run after the store.
 */
#include "backup/config.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "backup/flags.h"
#include "backup/gate.h"
#include "backup/machine_id.h"
#include "backup/net_loop.h"
#include "backup/peers.h"
#include "util/atomic_write.h"
#include "util/file_read.h"
#include "util/json_strict.h"
#include "util/set_once.h"
#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {
namespace {

// The order is part of the format: an index here picks the case in read_field and is also the
// position in the array form. Index 3, the name, is tested separately by backup_config_from_json.
constexpr const char* kFields[] = {"enabled", "group", "role", "name", "peers", "follow"};

struct SharedConfig {
  std::shared_mutex mu;
  BackupConfig value = backup_config_default();
};

SharedConfig& shared_config() {
  static SharedConfig c;
  return c;
}

SetOnce<std::filesystem::path> g_backup_dir;

void read_field(BackupConfig& c, size_t index, const Json& v) {
  switch (index) {
    case 0: c.enabled = ArgConverter<bool>::convert(v); break;
    case 1: c.group = ArgConverter<std::string>::convert(v); break;
    case 2: c.role = ArgConverter<uint8_t>::convert(v); break;
    case 3: c.name = ArgConverter<std::string>::convert(v); break;
    case 4: c.peers = ArgConverter<std::vector<std::string>>::convert(v); break;
    default: c.follow = ArgConverter<bool>::convert(v); break;
  }
}

// Trimmed and cut to its first 40 code points.
std::string trim_cut_40(std::string_view text) {
  text = trim_space(text);
  // i is a byte offset while n counts code points, so a multi-byte character is never split. Fifty
  // two-byte letters are cut at byte 80.
  size_t i = 0;
  for (int n = 0; n < 40 && i < text.size(); ++n) utf8_decode_at(text, i);
  return std::string(text.substr(0, i));
}

}  // namespace

BackupConfig backup_config_default() {
  BackupConfig c;
  c.name = computer_name();
  return c;
}

BackupConfig backup_config_from_json(const Json& value) {
  BackupConfig c;
  // Tells a missing name from one given as empty. Only the missing one is filled in here; an empty
  // one is kept until normalize_backup_config replaces it.
  bool named = false;
  if (value.is_object()) {
    for (const auto& [key, v] : value.items()) {
      for (size_t i = 0; i < 6; ++i)
        if (key == kFields[i]) {
          read_field(c, i, v);
          named = named || i == 3;
        }
    }
  } else if (value.is_array()) {
    if (value.size() > 6)
      throw ArgError("invalid length " + std::to_string(value.size()) + ", expected at most 6 elements");
    for (size_t i = 0; i < value.size(); ++i) read_field(c, i, value[i]);
    // The name is the fourth element, so an array of three or fewer leaves it unset.
    named = value.size() > 3;
  } else {
    throw ArgError("invalid type: " + describe_json_value(value) + ", expected struct BackupConfig");
  }
  if (!named) c.name = computer_name();
  return c;
}

BackupConfig normalize_backup_config(BackupConfig c) {
  // 0 becomes 1 and anything above 3 becomes 3, so 255 is accepted as input but stored as 3.
  c.role = c.role == 0 ? 1 : c.role > 3 ? 3 : c.role;
  c.group = trim_cut_40(c.group);
  if (c.group.empty()) c.group = "KSRN";
  c.name = trim_cut_40(c.name);
  if (c.name.empty()) c.name = computer_name();
  std::vector<std::string> peers;
  for (const auto& p : c.peers) {
    auto t = trim_space(p);
    // The limit counts kept entries, so blank ones use up no place: two blanks followed by nine
    // names keep the first eight names.
    if (!t.empty() && peers.size() < 8) peers.emplace_back(t);
  }
  c.peers = std::move(peers);
  return c;
}

Json backup_config_json(const BackupConfig& c) {
  Json out = Json::object();
  out["enabled"] = c.enabled;
  out["group"] = c.group;
  out["role"] = c.role;
  out["name"] = c.name;
  out["peers"] = c.peers;
  out["follow"] = c.follow;
  return out;
}

std::string backup_config_file_text(const BackupConfig& c) {
  // Dumping through Json adds the quotes and escapes, so a quote or backslash in a name cannot
  // break the file.
  const auto quoted = [](const std::string& s) { return Json(s).dump(); };
  std::string out = "{\n";
  out += "  \"enabled\": " + std::string(c.enabled ? "true" : "false") + ",\n";
  out += "  \"group\": " + quoted(c.group) + ",\n";
  out += "  \"role\": " + std::to_string(c.role) + ",\n";
  out += "  \"name\": " + quoted(c.name) + ",\n";
  if (c.peers.empty()) {
    out += "  \"peers\": [],\n";
  } else {
    out += "  \"peers\": [\n";
    for (size_t i = 0; i < c.peers.size(); ++i)
      out += "    " + quoted(c.peers[i]) + (i + 1 < c.peers.size() ? ",\n" : "\n");
    out += "  ],\n";
  }
  out += "  \"follow\": " + std::string(c.follow ? "true" : "false") + "\n}";
  return out;
}

std::optional<BackupConfig> parse_backup_config_file(std::string_view text) {
  auto parsed = parse_json_strict(text);
  // A repeated key must be caught here, because the parsed value no longer shows it.
  if (!parsed || !parsed->duplicates.empty()) return std::nullopt;
  try {
    return backup_config_from_json(parsed->value);
  } catch (const ArgError&) {
    return std::nullopt;
  }
}

BackupConfig read_backup_config() {
  auto& c = shared_config();
  std::shared_lock lock(c.mu);
  return c.value;
}

void store_backup_config(BackupConfig config) {
  auto& c = shared_config();
  std::unique_lock lock(c.mu);
  c.value = std::move(config);
}

uint16_t parse_backup_port(const char* value, uint16_t fallback) {
  if (!value) return fallback;
  std::string_view t(value);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // Five digits at most keep n at or below 99999, so the sum cannot overflow. Leading zeros count
  // too: "008080" gives the fallback.
  if (t.empty() || t.size() > 5) return fallback;
  uint32_t n = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return fallback;
    n = n * 10 + uint32_t(ch - '0');
  }
  // Five digits can still exceed the port range: "70000" gives the fallback.
  return n == 0 || n > 65535 ? fallback : uint16_t(n);
}

uint16_t backup_udp_port() { return parse_backup_port(std::getenv("KSRN_BACKUP_PORT"), 40404); }
uint16_t backup_http_port() { return parse_backup_port(std::getenv("KSRN_BACKUP_HTTP"), 40405); }

void set_backup_dir(const std::filesystem::path& dir) { g_backup_dir.set(dir); }
std::optional<std::filesystem::path> backup_dir() { return g_backup_dir.get(); }

void apply_backup_config() {
  const bool enabled = read_backup_config().enabled;
  // Set before the threads are started, so they find the flag already in place on their first
  // look.
  BACKUP_FLAGS.enabled.store(enabled);
  if (enabled) {
    // The flag outlives every call, so switching backup off and on again starts no second pair of
    // threads.
    static std::once_flag started;
    std::call_once(started, start_backup_threads);
  } else {
    peer_table().clear();
  }
}

// The new settings are stored before they are applied, since apply_backup_config reads the stored
// copy. The save's result is ignored: if writing fails, the settings still hold for this run. The
// heartbeat is requested last, once everything is in force.
BackupConfig backup_set_config(const BackupConfig& config) {
  BackupConfig normal = normalize_backup_config(config);
  store_backup_config(normal);
  if (auto dir = backup_dir()) (void)write_atomic(*dir / "backup.json", backup_config_file_text(normal), false);
  apply_backup_config();
  request_backup_beat();
  return normal;
}

void setup_backup(const std::filesystem::path& dir) {
  load_machine_id(dir / "backup-id");
  // A settings file is a few hundred bytes; anything far larger is not ours.
  const FileRead file = read_regular_file((dir / "backup.json").string(), 1 << 20);
  // A missing, oversized or invalid file leaves the stored defaults untouched. A valid one is
  // normalised again, because it may have been edited by hand.
  if (file.ok && file.data.size() <= (1 << 20))
    if (auto config = parse_backup_config_file(file.data)) store_backup_config(normalize_backup_config(*config));
  // Set-up only reads the file; knowing the folder is what lets later backup_set_config calls
  // save.
  set_backup_dir(dir);
  apply_backup_config();
}

}  // namespace ksrn
