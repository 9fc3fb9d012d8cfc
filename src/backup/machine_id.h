#pragma once
// This machine's identity in a backup group: 64 bits, never 0 once set up, kept in "backup-id" in the
// application data folder as 16 lower-case hexadecimal digits.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ksrn {

// A fresh random non-zero identity.
uint64_t new_machine_id();

// The identity a "backup-id" text holds: white space trimmed at both ends, an optional "+", hexadecimal
// digits of either case (leading zeros beyond 16 digits allowed), fitting 64 bits, not 0.
std::optional<uint64_t> parse_machine_id(std::string_view text);

// Hexadecimal as identities, show hashes and content keys travel: an optional "+", one or more digits of
// either case, no other character, fitting 64 bits (leading zeros allowed).
std::optional<uint64_t> parse_hex_u64(std::string_view text);

// 16 lower-case hexadecimal digits, zero-padded.
std::string format_machine_id(uint64_t id);

// Set-up: reads the file's identity; when it is missing or not valid, makes a new one and writes it (a
// write failure is ignored). A valid file is never rewritten. Stores MACHINE_ID and BACKUP_ID_PATH.
uint64_t load_machine_id(const std::filesystem::path& file);

// MACHINE_ID: 0 until set-up.
uint64_t machine_id();

// Another process announced this machine's identity: take a fresh one and rewrite "backup-id" (when set up).
void renew_machine_id();

// INSTANCE_ID: this process's identity, made on first use; tells own heartbeats (back by broadcast) from
// those of another process that shares MACHINE_ID.
uint64_t instance_id();

// The machine's display name: COMPUTERNAME, HOSTNAME, /etc/hostname, else "Kestrune".
std::string computer_name();

}  // namespace ksrn
