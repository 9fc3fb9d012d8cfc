#include "project/dialogs.h"

namespace ksrn {
namespace {

const std::vector<std::string> kProjectExtensions{"ksrn", "json"};

}  // namespace

FileDialog save_dialog_request(const std::optional<std::string>& default_name, const TextLookup& text) {
  FileDialog d;
  d.title = text("native.saveAsTitle", "Save Kestrune Project As…");
  d.default_name = default_name.value_or("Untitled Workspace.ksrn");
  d.filter_name = text("native.projectFilter", "Kestrune Project");
  d.extensions = kProjectExtensions;
  return d;
}

FileDialog open_dialog_request(const TextLookup& text) {
  FileDialog d;
  d.title = text("native.openTitle", "Open Kestrune Project");
  d.filter_name = text("native.projectFilter", "Kestrune Project");
  d.extensions = kProjectExtensions;
  return d;
}

}  // namespace ksrn
