/*
 * Translates between page requests and the program's own types. make_call turns a request into a
 * Call or a ready error reply, encode_answer turns a command's Answer into a reply, and
 * run_dialog_op shows a dialog through the Shell and replies with its result. All replies except
 * raw bytes are built by text_reply or json_reply, which fix the content type.
 */
#include "shell/bridge.h"

namespace ksrn {

namespace {

// Only a body declared as bytes is handed over raw; every other body is read as JSON.
bool is_raw_body(const std::map<std::string, std::string>& headers) {
  // The lookup is exact, so header names must already be lowercase in the map. Comparing only the
  // start of the value lets parameters follow the type.
  auto it = headers.find("content-type");
  return it != headers.end() && it->second.rfind("application/octet-stream", 0) == 0;
}

// A value of another type, such as a number or null, gives the fallback just like a missing key.
std::string string_or(const Json& args, const char* key, std::string fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

// Either the call is set or the reply matters: callers must test the optional first, since on
// success the reply is only a default one.
CallOrReply make_call(std::string_view name, PageRequest request, AppHandle app) {
  Call call;
  call.name = std::string(name);
  call.label = std::move(request.label);
  call.app = app;
  if (!is_raw_body(request.headers)) {
    // An empty or blank body stands for no arguments rather than invalid JSON.
    if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
      call.args = Json::object();
    } else if (auto parsed = parse_json(request.body)) {
      // Any JSON value is accepted here, arrays and numbers included, so args need not be an
      // object.
      call.args = std::move(*parsed);
    } else {
      return {std::nullopt, text_reply(400, "invalid JSON body for command `" + call.name + "`")};
    }
  } else {
    // A body of exactly kMaxRawBody bytes passes; one byte more is answered with 413.
    if (request.body.size() > kMaxRawBody) return {std::nullopt, text_reply(413, std::string(kBodyTooLargeText))};
    call.body.assign(request.body.begin(), request.body.end());
  }
  // Moved only now because is_raw_body reads the headers above.
  call.headers = std::move(request.headers);
  return {std::move(call), {}};
}

BridgeReply text_reply(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text)}; }

// Answers carry texts the program did not make (paths named on the command line, folder listings, peers'
// replies); a byte that is no UTF-8 becomes U+FFFD rather than ending the process with an exception.
BridgeReply json_reply(const Json& value) {
  return {200, "application/json", value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

BridgeReply encode_answer(const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::Value: return json_reply(answer.value);
    case Answer::Kind::Raw:
      return {200, "application/octet-stream", std::string(answer.bytes.begin(), answer.bytes.end())};
    // Leaves the switch for the shared 400 reply below, which carries the error as plain text.
    case Answer::Kind::Error: break;
  }
  return text_reply(400, answer.error);
}

// Unlike make_call, bad JSON or a value that is not an object quietly becomes an empty object, so
// dialog fields fall back to their defaults.
Json request_args(std::string_view body) {
  auto parsed = parse_json(body);
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

BridgeReply run_dialog_op(Shell& shell, std::string_view kind, const Json& args) {
  if (kind == "message") {
    MessageDialog d{string_or(args, "title", ""), string_or(args, "message", ""), {}};
    if (auto it = args.find("buttons"); it != args.end() && it->is_array())
      for (const auto& b : *it)
        if (b.is_string()) d.buttons.push_back(b.get<std::string>());
    // Also reached when the list held no strings, so the dialog has at least one button.
    if (d.buttons.empty()) d.buttons.push_back("OK");
    return json_reply(shell.message_dialog(d));
  }
  FileDialog d{.title = string_or(args, "title", ""),
               .default_name = string_or(args, "defaultName", ""),
               .filter_name = string_or(args, "filterName", "")};
  if (auto it = args.find("filters"); it != args.end() && it->is_array())
    for (const auto& e : *it)
      if (e.is_string()) d.extensions.push_back(e.get<std::string>());
  // Both kinds share the fields gathered above; an unknown kind gets 404 and shows no dialog.
  if (kind == "open") return json_reply(shell.open_dialog(d));
  if (kind == "save") return json_reply(shell.save_dialog(d));
  return text_reply(404, "unknown dialog " + std::string(kind));
}

}  // namespace ksrn
