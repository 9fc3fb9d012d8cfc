#include "project/dialogs.h"

#include <filesystem>

#include "util/json.h"

namespace ksrn {
namespace {

const std::vector<std::string> kProjectExtensions{"ksrn", "json"};

// Both dialogs start in the folder of the project open last (the light session's path), where the next file
// most likely is; the host takes the home folder when there is none.
FileDialog project_dialog(const std::optional<std::string>& light, const TextLookup& text) {
  FileDialog d;
  d.cancel_label = text("native.cancel", "Cancel");
  d.filter_name = text("native.projectFilter", "Kestrune Project");
  d.extensions = kProjectExtensions;
  if (!light) return d;
  const Json session = Json::parse(*light, nullptr, false);
  if (session.is_object() && session.contains("path") && session["path"].is_string())
    d.folder = std::filesystem::path(session["path"].get<std::string>()).parent_path().string();
  return d;
}

}  // namespace

FileDialog save_dialog_request(const std::optional<std::string>& default_name, const std::optional<std::string>& light,
                               const TextLookup& text) {
  FileDialog d = project_dialog(light, text);
  d.title = text("native.saveAsTitle", "Save Kestrune Project As…");
  d.accept_label = text("native.save", "Save");
  d.default_name = default_name.value_or("Untitled Workspace.ksrn");
  return d;
}

FileDialog open_dialog_request(const std::optional<std::string>& light, const TextLookup& text) {
  FileDialog d = project_dialog(light, text);
  d.title = text("native.openTitle", "Open Kestrune Project");
  d.accept_label = text("native.open", "Open");
  return d;
}

}  // namespace ksrn
