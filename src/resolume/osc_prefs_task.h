#pragma once
// The resolume_osc_prefs command's work: each call starts one short-lived "resolume-prefs" reader thread
// (unless one still runs) and answers its result when it finishes within 150 ms, else the last stored one,
// so a slow disk never holds the command long.
#include <optional>
#include <string>
#include <vector>

#include "resolume/osc_prefs.h"

namespace ksrn {

// $HOME/Documents (the password database's home when HOME is unset); nothing without a home folder.
std::optional<std::string> user_documents_folder();

// Which files to read: KSRN_RESOLUME_PREFS ("none": none at all; else that path as "Arena"), otherwise
// Arena's then Avenue's osc.xml under the Documents folder.
std::vector<OscPrefsCandidate> resolume_prefs_candidates(const std::optional<std::string>& documents);

ResolumeOscPrefs resolume_prefs_task(const std::optional<std::string>& documents);

}  // namespace ksrn
