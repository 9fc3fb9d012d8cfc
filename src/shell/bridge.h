#pragma once
// The host-independent half of the bridge between a page and the back end: what a request to one of the
// shell's paths becomes, and how an answer goes back. Both hosts carry these over their own transport.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/command.h"

namespace ksrn {

// One reply to a page's request.
struct BridgeReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

inline constexpr std::string_view kInvokePrefix = "/__ksrn/invoke/";
inline constexpr std::string_view kWindowPrefix = "/__ksrn/window/";
inline constexpr std::string_view kDialogPrefix = "/__ksrn/dialog/";
inline constexpr std::string_view kShellScriptPath = "/__ksrn/shell.js";

// Largest request body the hosts accept: a little above the largest text a command takes (the mini
// window's 64 MiB state), so such a text still arrives whole.
inline constexpr size_t kMaxRequestBody = (64u << 20) + (1u << 20);
// Raw uploads come in slices of at most 8 MiB; a body over its cap is answered with status 413 and this text.
inline constexpr size_t kMaxRawBody = 8u << 20;
inline constexpr std::string_view kBodyTooLargeText = "request body too large";

// A page's request as both hosts see it; header names lower-case.
struct PageRequest {
  std::string path;
  std::string body;
  std::map<std::string, std::string> headers;
  std::string label;  // the calling window
};

// The call of an invoke request: a body of type application/octet-stream is handed over raw with the
// headers (audio_chunk); any other body is JSON and gives the arguments (an empty one: no arguments). A body that is not JSON is answered at once with an error reply.
struct CallOrReply {
  std::optional<Call> call;
  BridgeReply reply;
};
CallOrReply make_call(std::string_view name, PageRequest request, AppHandle app);

BridgeReply encode_answer(const Answer& answer);
BridgeReply text_reply(int status, std::string text);
BridgeReply json_reply(const Json& value);

// The page's own dialog operations ("message", "open", "save"); blocks until the user answers, so never
// call it on the main thread of a host whose dialogs need that thread.
BridgeReply run_dialog_op(Shell& shell, std::string_view kind, const Json& args);

// Arguments object of a window or dialog request body ({} when empty or not an object).
Json request_args(std::string_view body);

}  // namespace ksrn
