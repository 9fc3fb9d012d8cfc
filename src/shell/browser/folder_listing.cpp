/*
 * Turns a path sent by a page into a sorted, bounded listing, and that listing into JSON.
 * list_folder checks the text and the extension count before it touches the file system, then
 * resolves the path and collects, sorts and cuts the entries. A failure discards whatever was
 * gathered and returns a listing with only its error set, so callers test error first.
 */
#include "shell/browser/folder_listing.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>

#include "util/os_error.h"
#include "util/utf8.h"

namespace ksrn {

namespace fs = std::filesystem;

namespace {

std::string home_folder() {
  // An unset or relative HOME falls through to the account's entry and then to the root, so the
  // result passes list_folder's check for a leading slash.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  return "/";
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Empty: every file.
bool has_extension(std::string_view name, const std::unordered_set<std::string>& extensions) {
  if (extensions.empty()) return true;
  // The last dot counts: "a.tar.gz" is matched as "gz".
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return extensions.count(lowered(name.substr(dot + 1))) > 0;
}

// Name order as people read a listing: letters without regard to case, ties by the bytes.
bool name_before(const FolderEntry& a, const FolderEntry& b) {
  if (a.folder != b.folder) return a.folder;
  const bool less = std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                                 [](char x, char y) { return lower(x) < lower(y); });
  // When neither name is less, they differ at most in ASCII case and the bytes decide: "B" comes
  // before "b". Distinct names thus never tie, and the sort gives the same order each time.
  const bool more = std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                                 [](char x, char y) { return lower(x) < lower(y); });
  return less || (!more && a.name < b.name);
}

FolderListing failed(std::string text) {
  FolderListing out;
  out.error = std::move(text);
  return out;
}

}  // namespace

FolderListing list_folder(std::string_view path, const std::vector<std::string>& extensions) {
  if (path.find('\0') != std::string_view::npos || !is_valid_utf8(path)) return failed("folder path is not valid text");
  if (extensions.size() > kMaxListingExtensions)
    return failed("too many extensions: " + std::to_string(extensions.size()) + " (at most " +
                  std::to_string(kMaxListingExtensions) + ")");
  std::unordered_set<std::string> wanted;
  for (const auto& e : extensions) wanted.insert(lowered(e));
  const std::string asked = path.empty() ? home_folder() : std::string(path);
  if (asked.front() != '/') return failed("folder path is not absolute: " + asked);

  std::error_code ec;
  // Resolves links and ".." so that path and parent describe the real folder; a path that does not
  // exist fails here.
  const fs::path folder = fs::canonical(asked, ec);
  if (ec) return failed("cannot open folder " + asked + ": " + os_error_text(ec.value()));
  if (!fs::is_directory(folder, ec)) return failed("not a folder: " + folder.string());

  FolderListing out;
  out.path = folder.string();
  if (folder != folder.root_path()) out.parent = folder.parent_path().string();
  fs::directory_iterator it(folder, ec);
  if (ec) return failed("cannot read folder " + out.path + ": " + os_error_text(ec.value()));
  // A failed increment sets ec and makes the iterator equal to the end, so the loop stops as if
  // finished. Only the check of ec after it tells a read error from a complete listing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.' || !is_valid_utf8(name)) continue;
    std::error_code stat_ec;
    const fs::file_status st = it->status(stat_ec);  // follows links
    if (stat_ec) continue;
    if (fs::is_directory(st)) {
      out.entries.push_back({name, true, 0});
    } else if (fs::is_regular_file(st) && has_extension(name, wanted)) {
      const auto size = it->file_size(stat_ec);
      out.entries.push_back({name, false, stat_ec ? 0 : uint64_t(size)});
    }
  }
  if (ec) return failed("cannot read folder " + out.path + ": " + os_error_text(ec.value()));
  std::sort(out.entries.begin(), out.entries.end(), name_before);
  // Cutting after the sort keeps the earliest names, folders before files. With 10,003 entries
  // left_out becomes 3; it has to be computed before resize changes the size.
  if (out.entries.size() > kMaxListedEntries) {
    out.left_out = out.entries.size() - kMaxListedEntries;
    out.entries.resize(kMaxListedEntries);
  }
  return out;
}

Json folder_listing_json(const FolderListing& listing) {
  Json entries = Json::array();
  for (const auto& e : listing.entries) entries.push_back(Json{{"name", e.name}, {"folder", e.folder}, {"size", e.size}});
  Json out{{"path", listing.path}, {"parent", listing.parent}, {"entries", std::move(entries)}};
  if (listing.left_out) out["leftOut"] = listing.left_out;
  return out;
}

}  // namespace ksrn
