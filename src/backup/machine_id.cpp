/*
 * Draws, reads, stores and formats the 64-bit number that identifies this machine, and finds a
 * display name for the computer. load_machine_id takes the number from its file or draws a new
 * one, publishes it in an atomic and remembers the path, which renew_machine_id later uses to
 * replace the file's content. The per-process number comes from the same generator but is never
 * written to disk. Drawing a number also looks up the computer name, which may run a system tool.
 */
#include "backup/machine_id.h"

#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system_tools.h"
#include "project/audio_store.h"
#include "util/set_once.h"
#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

// Relaxed access is enough because the number stands alone: no other data is published through it.
std::atomic<uint64_t> g_machine_id{0};               // MACHINE_ID
SetOnce<std::filesystem::path> g_backup_id_path;     // BACKUP_ID_PATH

// 64-bit FNV-1a. Successive feeds continue from the same state, so feeding "a" and then "b" gives
// the same hash as feeding "ab".
struct Fnv1a {
  uint64_t h = 0xcbf29ce484222325ull;
  void feed(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
  void feed(std::string_view s) { feed(s.data(), s.size()); }
};

// nullopt means the file could not be opened; an empty file gives an empty string, which
// parse_machine_id then refuses.
std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

uint64_t new_machine_id() {
  // Uptime, process, machine and thread, then the wall clock, then where this frame sits in memory: enough
  // that two machines (or two launches) never meet on one identity.
  std::ostringstream text;
  text << std::chrono::steady_clock::now().time_since_epoch().count() << ::getpid() << computer_name()
       << std::this_thread::get_id();
  Fnv1a fnv;
  fnv.feed(text.str());
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  const uint64_t ns = wall.count() < 0 ? 0 : uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
  uint8_t le[16] = {};
  // Written low byte first, so the hashed bytes don't depend on the machine's byte order; the
  // upper eight stay zero.
  for (int i = 0; i < 8; ++i) le[i] = uint8_t(ns >> (8 * i));
  fnv.feed(le, sizeof le);
  int frame_marker = 0;
  const uint64_t mixed = (fnv.h ^ std::rotr(uint64_t(reinterpret_cast<uintptr_t>(&frame_marker)), 35)) * 0x9E3779B97F4A7C15ull;
  // 0 means "not set up" in g_machine_id, so it is never handed out; 0 and 1 both become 1.
  return mixed <= 1 ? 1 : mixed;
}

std::optional<uint64_t> parse_hex_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" is refused too.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Tested before the shift, which would push the top four bits out. Leading zeros don't trip
    // it: sixteen zeros and a 1 give 1, while a 1 and sixteen zeros are refused at the last digit.
    if (value >> 60) return std::nullopt;
    value = (value << 4) | uint64_t(digit);
  }
  return value;
}

std::optional<uint64_t> parse_machine_id(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  auto value = parse_hex_u64(trim_space(text));
  if (!value || *value == 0) return std::nullopt;
  return value;
}

std::string format_machine_id(uint64_t id) { return hex16(id); }

uint64_t load_machine_id(const std::filesystem::path& file) {
  std::optional<uint64_t> id;
  if (auto text = read_text(file)) id = parse_machine_id(*text);
  if (!id) {
    id = new_machine_id();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << format_machine_id(*id);
  }
  g_machine_id.store(*id, std::memory_order_relaxed);
  // Until this is set, renew_machine_id changes the number in memory only.
  g_backup_id_path.set(file);
  return *id;
}

uint64_t machine_id() { return g_machine_id.load(std::memory_order_relaxed); }

void renew_machine_id() {
  const uint64_t id = new_machine_id();
  g_machine_id.store(id, std::memory_order_relaxed);
  if (auto path = g_backup_id_path.get()) std::ofstream(*path, std::ios::binary | std::ios::trunc) << format_machine_id(id);
}

// Drawn once, under the thread-safe initialisation of a static, and left alone by
// renew_machine_id, so it stays the same while the process runs.
uint64_t instance_id() {
  static const uint64_t id = new_machine_id();
  return id;
}

// The first usable source wins. A variable or file counts only if it is valid UTF-8 and not blank,
// so a HOSTNAME of spaces moves on to /etc/hostname; the tool's output is decoded leniently
// instead.
std::string computer_name() {
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"})
    if (const char* v = std::getenv(var); v && is_valid_utf8(v))
      if (auto t = trim_space(v); !t.empty()) return std::string(t);
  if (auto text = read_text("/etc/hostname"); text && is_valid_utf8(*text))
    if (auto t = trim_space(*text); !t.empty()) return std::string(t);
  // A tool that hangs must not hold up the set-up; its exit status is not looked at.
  const ToolRun scutil = run_system_tool(SystemTool::Scutil, {"--get", "ComputerName"}, std::chrono::seconds(2));
  const std::string out = scutil.started ? utf8_lossy(scutil.out) : std::string();
  if (auto t = trim_space(out); !t.empty()) return std::string(t);
  return "Kestrune";
}

}  // namespace ksrn
