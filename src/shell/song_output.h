#pragma once
// Songs the desktop host plays itself: a web view that cannot send an element's sound to a chosen output
// hands its songs to the host, which plays the stored bytes on that output and follows the page's transport
// (play from a position, pause, seek, close). The page reaches it through "/__ksrn/songs/<operation>".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.h"

namespace ksrn {

inline constexpr std::string_view kSongsPrefix = "/__ksrn/songs/";

// One player as the host reports it: the page's player key, the song's store id, the output's name as the
// device list shows it and the ALSA PCM it opened.
struct SongPlayerState {
  std::string player;
  std::string song;
  std::string device;
  std::string pcm;
  bool playing = false;
  double position = 0;  // seconds into the song
};

class SongOutput {
 public:
  virtual ~SongOutput() = default;
  // Plays the stored song on the named output from `position`; a player already on that song and output
  // moves there and goes on. An error text when it cannot (unknown output, missing song, device failure).
  virtual std::optional<std::string> play(const std::string& player, const std::string& song,
                                          const std::string& device, double position) = 0;
  virtual void pause(const std::string& player) = 0;
  virtual void seek(const std::string& player, double position) = 0;
  virtual void close(const std::string& player) = 0;
  virtual std::vector<SongPlayerState> state() = 0;
};

// One page request: "play" {player, song, device, position}, "pause" {player}, "seek" {player, position},
// "close" {player}, "state" {} (the list of players). Bad arguments answer 400 with a text.
BridgeReply song_op(SongOutput& out, std::string_view op, const Json& args);

}  // namespace ksrn
