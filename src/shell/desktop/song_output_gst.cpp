#include "shell/desktop/song_output_gst.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <map>
#include <variant>

#include "platform/audio_backend.h"
#include "project/audio_store.h"

namespace ksrn {

namespace {

// How long a player may take to load its song, or to reload it after a move, before its sound (the song is in
// memory).
constexpr GstClockTime kPrerollWait = 3 * GST_SECOND;

bool gst_ready() {
  static const bool ready = [] {
    GError* err = nullptr;
    const bool ok = gst_init_check(nullptr, nullptr, &err);
    if (err) g_error_free(err);
    return ok;
  }();
  return ready;
}

// The first error the pipeline posted, or a text naming what failed.
std::string pipeline_error(GstElement* pipe, const std::string& fallback) {
  std::string text = fallback;
  GstBus* bus = gst_element_get_bus(pipe);
  if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* err = nullptr;
    gst_message_parse_error(m, &err, nullptr);
    if (err && err->message) text = err->message;
    if (err) g_error_free(err);
    gst_message_unref(m);
  }
  gst_object_unref(bus);
  return text;
}

// Drops what the pipeline posted meanwhile: nothing watches its bus, and a show's seeks and state changes
// would otherwise pile up there for as long as the player lives.
void drain(GstElement* pipe) {
  GstBus* bus = gst_element_get_bus(pipe);
  while (GstMessage* m = gst_bus_pop(bus)) gst_message_unref(m);
  gst_object_unref(bus);
}

// Waits until the player has settled in the state it was sent to: until then its sound has not started or moved.
// The page counts a song's position from the host's answer, so the answer waits for the sound.
GstStateChangeReturn settle(GstElement* pipe) { return gst_element_get_state(pipe, nullptr, nullptr, kPrerollWait); }

// Moves the player exactly there, dropping what it had queued.
void seek_to(GstElement* pipe, double position) {
  drain(pipe);
  gst_element_seek_simple(pipe, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                          gint64(position * double(GST_SECOND)));
  settle(pipe);
}

struct Player {
  GstElement* pipe = nullptr;
  std::string song, device, pcm;
};

class GstSongOutput final : public SongOutput {
 public:
  ~GstSongOutput() override {
    for (auto& [key, p] : players_) drop(p);
  }

  std::optional<std::string> play(const std::string& player, const std::string& song, const std::string& device,
                                  double position) override {
    auto it = players_.find(player);
    if (it == players_.end() || it->second.song != song || it->second.device != device) {
      close(player);
      auto made = make(song, device);
      if (auto* err = std::get_if<std::string>(&made)) return *err;
      it = players_.emplace(player, std::get<Player>(made)).first;
    }
    GstElement* pipe = it->second.pipe;
    seek_to(pipe, position);
    if (gst_element_set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
        settle(pipe) == GST_STATE_CHANGE_FAILURE) {
      std::string err = pipeline_error(pipe, "cannot play on " + device);
      close(player);
      return err;
    }
    return std::nullopt;
  }

  void pause(const std::string& player) override {
    if (auto it = players_.find(player); it != players_.end()) {
      drain(it->second.pipe);
      gst_element_set_state(it->second.pipe, GST_STATE_PAUSED);
    }
  }

  void seek(const std::string& player, double position) override {
    if (auto it = players_.find(player); it != players_.end()) seek_to(it->second.pipe, position);
  }

  void close(const std::string& player) override {
    if (auto it = players_.find(player); it != players_.end()) {
      drop(it->second);
      players_.erase(it);
    }
  }

  std::vector<SongPlayerState> state() override {
    std::vector<SongPlayerState> out;
    for (const auto& [key, p] : players_) {
      GstState now = GST_STATE_NULL;
      gst_element_get_state(p.pipe, &now, nullptr, 0);
      gint64 at = 0;
      if (!gst_element_query_position(p.pipe, GST_FORMAT_TIME, &at)) at = 0;
      out.push_back({key, p.song, p.device, p.pcm, now == GST_STATE_PLAYING, double(at) / double(GST_SECOND)});
    }
    return out;
  }

 private:
  static void drop(Player& p) {
    if (!p.pipe) return;
    gst_element_set_state(p.pipe, GST_STATE_NULL);
    gst_object_unref(p.pipe);
    p.pipe = nullptr;
  }

  // A paused pipeline with the song loaded, or an error text.
  static std::variant<Player, std::string> make(const std::string& song, const std::string& device) {
    if (!gst_ready()) return std::string("the audio layer is unavailable");
    const auto pcm = audio_backend().output_pcm(device);
    if (!pcm) return "no output device " + device;
    const auto data = find_audio_data(song);
    if (!data || !*data) return "no song " + song;
    GError* err = nullptr;
    GstElement* pipe = gst_parse_launch(
        "giostreamsrc name=src ! decodebin ! audioconvert ! audioresample ! alsasink name=sink", &err);
    if (!pipe || err) {
      std::string text = err && err->message ? err->message : "cannot build the song player";
      if (err) g_error_free(err);
      if (pipe) gst_object_unref(pipe);
      return text;
    }
    // The stream reads the store's bytes in place; its reference keeps them alive while the player lives.
    auto* hold = new AudioData(*data);
    GBytes* bytes = g_bytes_new_with_free_func((*hold)->data(), (*hold)->size(),
                                               [](gpointer p) { delete static_cast<AudioData*>(p); }, hold);
    GInputStream* in = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipe), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
    g_object_set(src, "stream", in, nullptr);
    g_object_set(sink, "device", pcm->c_str(), nullptr);
    g_object_unref(in);
    gst_object_unref(src);
    gst_object_unref(sink);
    // Paced by the monotonic clock the transport follows, not by the card's (a file or null PCM has none).
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipe), clock);
    gst_object_unref(clock);
    Player p{pipe, song, device, *pcm};
    if (gst_element_set_state(pipe, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE || settle(pipe) == GST_STATE_CHANGE_FAILURE) {
      std::string text = pipeline_error(pipe, "cannot open " + device);
      drop(p);
      return text;
    }
    return p;
  }

  std::map<std::string, Player> players_;
};

}  // namespace

std::unique_ptr<SongOutput> make_gst_song_output() { return std::make_unique<GstSongOutput>(); }

}  // namespace ksrn
