#pragma once
// Whole-file replacement that a reader (or the next start after a crash or power loss) sees either complete
// old content or complete new content, never a mixture:
//   1. write "." + name + "." + pid + ".tmp" beside the target and fsync it,
//   2. optionally keep the current target as its previous copy (`prev_path`, hard link or copy),
//   3. rename the temporary file over the target (the only step that changes the target), retried with
//      growing pauses while it fails,
//   4. fsync the folder so the new directory entry is durable.
// One process uses one temporary name per target: two threads must not write the same target at once.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace ksrn {

// Success, or the failure's text ("no folder", "failed to write whole buffer", or an os_error_text).
struct WriteStatus {
  std::string error;
  bool ok() const { return error.empty(); }
};

// "project.json" -> "project.prev.json"; a name without extension ("notes", ".hidden") -> "notes.prev.".
std::filesystem::path prev_path(const std::filesystem::path& path);

// Blocking; may sleep up to about 1.1 s while a rename keeps failing. On failure the target is unchanged.
[[nodiscard]] WriteStatus write_atomic(const std::filesystem::path& path, std::span<const uint8_t> content,
                                       bool keep_prev);
[[nodiscard]] WriteStatus write_atomic(const std::filesystem::path& path, std::string_view content, bool keep_prev);

// Pieces shared with other careful writers (the project file save).
// Writes all of `content` to fd in calls of at most 2,147,483,646 bytes, repeating interrupted and short
// writes; "" or the failure's text.
std::string write_all(int fd, std::span<const uint8_t> content);
// fsync repeated while interrupted; "" or the failure's text.
std::string flush_to_disk(int fd);
// Opens the folder read-only and fsyncs it; failures are ignored (the rename itself already happened).
void flush_folder(const std::filesystem::path& folder);

}  // namespace ksrn
