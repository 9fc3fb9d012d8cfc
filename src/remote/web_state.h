#pragma once
// The show state the front end pushes for the remote page (served as "app" of /state), kept as given.
#include <string>

namespace ksrn {

// {"fps":30,"off":0,"mode":"stopped","folders":[]} until the first push.
std::string web_state_json();
void set_web_state_json(std::string text);

}  // namespace ksrn
