#pragma once
// The show state the front end pushes for the remote page (served as "app" of /state), kept as given. A document
// may come with its head, the transport fields it opens with; that head can then be replaced on its own: the start
// of playing changes a few fields, and resending a document of a megabyte for them held the main window.
#include <cstdint>
#include <optional>
#include <string>

namespace ksrn {

// {"fps":30,"off":0,"mode":"stopped","folders":[]} until the first push.
std::string web_state_json();

// Changes with every change of the text (a random start, so a restarted program's numbers match no copy a
// phone kept): the validator of the remote's /state. Read it before the text, so that an answer never
// carries a version newer than its text.
uint64_t web_state_version();

// A whole document. With `head` (a JSON object) whose members open the document, that head can later be replaced
// alone; otherwise (or without one) the document stands as it is until the next.
void set_web_state_json(std::string text, const std::optional<std::string>& head = std::nullopt);

// Replaces the head of the last document that came with one. False, with nothing changed, when there is none.
bool set_web_state_head(const std::string& head);

// Whether a text is a JSON object, as a head must be.
bool is_web_state_head(const std::string& head);

}  // namespace ksrn
