#pragma once
// The backup settings: on or off, the group, the role, the display name, extra heartbeat destinations and
// whether to follow the leader's show. Kept in "backup.json" in the application data folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.h"

namespace ksrn {

struct BackupConfig {
  bool enabled = false;
  std::string group = "KSRN";  // only machines of one group see each other
  uint8_t role = 1;            // 1 main, 2 first backup, 3 second backup
  std::string name;            // display name
  std::vector<std::string> peers;  // host names or addresses that get the heartbeats beside the broadcasts
  bool follow = true;          // fetch the leader's show when it differs

  bool operator==(const BackupConfig&) const = default;
};

BackupConfig backup_config_default();

// Reads a config from an object (known keys, others skipped, absent ones default) or an array of at most six
// values in field order. Throws ArgError with the reason on a wrong type, a role outside 0..255 or too many
// values. Keys given twice cannot be seen here (the parser kept the last): the file reader checks them.
BackupConfig backup_config_from_json(const Json& value);

// Role into 1..3; group and name trimmed and cut to 40 code points (empty: "KSRN", the computer name);
// peers trimmed, empties dropped, at most 8.
BackupConfig normalize_backup_config(BackupConfig config);

// The object form of backup_get_config: "enabled", "group", "role", "name", "peers", "follow".
Json backup_config_json(const BackupConfig& config);

// "backup.json" exactly as written: indented two blanks, peers one per line, no final line end.
std::string backup_config_file_text(const BackupConfig& config);

// The text of "backup.json" read strictly (a key twice anywhere in the object refuses it; only white space
// may follow the value); nullopt when it is no valid config.
std::optional<BackupConfig> parse_backup_config_file(std::string_view text);

// BACKUP_CONFIG: a copy of the current settings (the defaults until set-up or backup_set_config).
BackupConfig read_backup_config();
void store_backup_config(BackupConfig config);

// The heartbeat port (KSRN_BACKUP_PORT, default 40404) and the show service port (KSRN_BACKUP_HTTP, default
// 40405), read at every call. "+" and decimal digits only; 0, like any invalid value, gives the default,
// because a socket bound to port 0 would listen where no peer sends.
uint16_t backup_udp_port();
uint16_t backup_http_port();
uint16_t parse_backup_port(const char* value, uint16_t fallback);

// BACKUP_DIR: where "backup.json" is saved; unset until set-up (then backup_set_config saves nothing).
void set_backup_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> backup_dir();

// Publishes the enabled flag; enabling starts "backup-net" and "backup-http" once per process, disabling
// empties the peer table.
void apply_backup_config();

// backup_set_config after the argument was read: normalise, store, save, apply, request a heartbeat.
BackupConfig backup_set_config(const BackupConfig& config);

// Set-up: the machine identity, "backup.json", BACKUP_DIR, then apply.
void setup_backup(const std::filesystem::path& app_data_dir);

}  // namespace ksrn

template <>
struct ksrn::ArgConverter<ksrn::BackupConfig> {
  static BackupConfig convert(const Json& v) { return backup_config_from_json(v); }
};
