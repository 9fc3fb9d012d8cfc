/*
 * Turns one page request into a call on the host's song output and the outcome into a bridge
 * reply. Arguments are read leniently: a missing or mistyped one becomes an empty text or position
 * 0. The dispatcher then refuses the empty texts an operation needs, so the output is not called
 * with them.
 */
#include "shell/song_output.h"

#include <cmath>

namespace ksrn {

namespace {

std::string text_arg(const Json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A position the page sends: seconds, at least 0; anything else starts at the beginning.
double position_arg(const Json& args) {
  const auto it = args.find("position");
  if (it == args.end() || !it->is_number()) return 0;
  const double v = it->get<double>();
  return std::isfinite(v) && v > 0 ? v : 0;
}

}  // namespace

BridgeReply song_op(SongOutput& out, std::string_view op, const Json& args) {
  if (op == "state") {
    Json list = Json::array();
    for (const auto& p : out.state())
      list.push_back({{"player", p.player}, {"song", p.song}, {"device", p.device}, {"pcm", p.pcm},
                      {"playing", p.playing}, {"position", p.position}});
    return json_reply(list);
  }
  // Only "state" works without a player. This check comes before the operation is known, so an
  // unknown one without a player answers 400, not 404.
  const std::string player = text_arg(args, "player");
  if (player.empty()) return text_reply(400, "no player");
  if (op == "play") {
    const std::string song = text_arg(args, "song"), device = text_arg(args, "device");
    if (song.empty()) return text_reply(400, "no song");
    if (device.empty()) return text_reply(400, "no output device");
    if (auto err = out.play(player, song, device, position_arg(args))) return text_reply(400, *err);
  } else if (op == "pause") {
    out.pause(player);
  } else if (op == "seek") {
    out.seek(player, position_arg(args));
  } else if (op == "close") {
    out.close(player);
  } else {
    return text_reply(404, "unknown song operation " + std::string(op));
  }
  return json_reply(nullptr);
}

}  // namespace ksrn
