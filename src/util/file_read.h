#pragma once
// Reading whole files that come from outside (layouts, preference files) with a size bound.
#include <cstddef>
#include <string>

namespace ksrn {

struct FileRead {
  bool ok = false;
  std::string data;   // at most limit + 1 bytes, so a caller can tell "over the limit" without loading more
  std::string error;  // the system's description ("No such file or directory (os error 2)"), when !ok
};

// Regular files only (a FIFO or device could block or never end); symbolic links are followed.
FileRead read_regular_file(const std::string& path, size_t limit);

// Opens a file for reading under the same rules: the descriptor, or -1 with `error` set.
int open_regular_file(const std::string& path, std::string& error);

// The path's last component ("a/b.txt/" -> "b.txt"); empty for "", "/", "." and "..".
std::string last_path_component(std::string_view path);

// Joins with one "/" between the parts unless `base` already ends with one.
std::string join_path(std::string_view base, std::string_view name);

}  // namespace ksrn
