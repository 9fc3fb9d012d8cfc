#pragma once
// One folder of this machine as the page's own file dialogs browse it (browser host): its sub-folders, then
// the files a dialog may pick. The path comes from a page, so it is checked and made canonical first.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ksrn {

struct FolderEntry {
  std::string name;
  bool folder = false;
  uint64_t size = 0;  // bytes; 0 for folders
};

struct FolderListing {
  std::string path;    // canonical, absolute
  std::string parent;  // "" at the root
  std::vector<FolderEntry> entries;
  size_t left_out = 0;  // entries past kMaxListedEntries, not answered
  std::string error;    // set when the folder cannot be listed; nothing else is then
};

// The path and the extensions come from a page: a dialog offers a few extensions and shows a screenful of
// names, so a request past these is refused, and a listing past them is cut after the name order.
inline constexpr size_t kMaxListingExtensions = 64;
inline constexpr size_t kMaxListedEntries = 10'000;

// Lists `path` ("" = the user's home folder). Folders come first, then the files whose extension is one of
// `extensions` (without dots, any case; every file when the list is empty), each group in name order.
// Hidden entries (a leading ".") and names that are not UTF-8 are left out; a link counts as what it
// points to, and a link that points nowhere is left out. More than kMaxListingExtensions extensions are
// refused; only the first kMaxListedEntries entries are kept.
FolderListing list_folder(std::string_view path, const std::vector<std::string>& extensions);

// {"path", "parent", "entries": [{"name", "folder", "size"}]}, and "leftOut" with the count of entries not
// answered when the listing was cut.
Json folder_listing_json(const FolderListing& listing);

}  // namespace ksrn
