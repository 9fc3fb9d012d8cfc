// Device list, input choice and channel check against scripted device lists.
#include <gtest/gtest.h>

#include "support/command_call.h"
#include "scripted_backend.h"
#include "timecode/audio_input.h"
#include "timecode/device_list.h"

namespace ksrn {
namespace {

using test::scripted_device;
using test::ScriptedBackend;

// Returns the JSON as text, so a comparison with it pins the order of keys and devices as well as
// the values.
std::string lists_of(ScriptedBackend& backend) { return audio_device_lists_json(list_audio_devices(backend)).dump(); }

// A table of device lists, each with the exact JSON expected. Defaults are matched by name and
// separately for each direction, so one device can lead both lists, and a default output that has
// no output channels leaves both lists unmarked.
TEST(DeviceList, SplitsByDirectionCountsChannelsAndPutsDefaultsFirst) {
  struct Case {
    const char* what;
    std::vector<AudioDevice> devices;
    std::optional<std::string> default_in, default_out;
    const char* expected;
  };
  // Having a range puts a device in a list even when that range gives 0 channels; the count then
  // comes from elsewhere. Here the input takes 8 from its default configuration, while the output
  // ends at 2.
  AudioDevice silent_ranges = scripted_device("Interface", 0, 0);
  silent_ranges.input_ranges.push_back({0, 48000, 48000, 64, 4096, SampleFormat::I16});
  silent_ranges.default_input = AudioStreamConfig{8, 48000, 64, 4096, SampleFormat::I16};
  silent_ranges.output_ranges.push_back({0, 48000, 48000, 64, 4096, SampleFormat::I16});
  // One input range with 0 channels and no default configuration set here: it is listed as an
  // input with the last-resort count of 2, and not as an output.
  AudioDevice mute = scripted_device("Mute", 0, 0);
  mute.input_ranges.push_back({0, 48000, 48000, 64, 4096, SampleFormat::I16});
  const Case cases[] = {
      {"inputs only, both directions",
       {scripted_device("Mic", 1, 0), scripted_device("Desk", 16, 2)},
       "Desk",
       "Desk",
       R"({"outputs":[{"name":"Desk","channels":2,"is_default":true}],"inputs":[{"name":"Desk","channels":16,)"
       R"("is_default":true},{"name":"Mic","channels":1,"is_default":false}]})"},
      {"no channels in the ranges: the default configuration's, else 2",
       {silent_ranges, mute},
       std::nullopt,
       std::nullopt,
       R"({"outputs":[{"name":"Interface","channels":2,"is_default":false}],"inputs":[{"name":"Interface",)"
       R"("channels":8,"is_default":false},{"name":"Mute","channels":2,"is_default":false}]})"},
      {"two devices with the default's name both lead, the rest keep their order",
       {scripted_device("A", 2, 0), scripted_device("Same", 2, 0), scripted_device("B", 2, 0),
        scripted_device("Same", 4, 0)},
       "Same",
       std::nullopt,
       R"({"outputs":[],"inputs":[{"name":"Same","channels":2,"is_default":true},{"name":"Same","channels":4,)"
       R"("is_default":true},{"name":"A","channels":2,"is_default":false},{"name":"B","channels":2,)"
       R"("is_default":false}]})"},
      {"no default input: enumeration order, nothing marked",
       {scripted_device("Z", 2, 0), scripted_device("A", 2, 0)},
       std::nullopt,
       "Z",
       R"({"outputs":[],"inputs":[{"name":"Z","channels":2,"is_default":false},{"name":"A","channels":2,)"
       R"("is_default":false}]})"},
      {"a device whose name cannot be read is left out",
       {scripted_device(std::nullopt, 2, 2), scripted_device("Ok", 2, 0)},
       "Ok",
       std::nullopt,
       R"({"outputs":[],"inputs":[{"name":"Ok","channels":2,"is_default":true}]})"},
      {"no devices at all", {}, std::nullopt, std::nullopt, R"({"outputs":[],"inputs":[]})"},
  };
  for (const auto& c : cases) {
    ScriptedBackend backend;
    backend.list = c.devices;
    backend.default_in = c.default_in;
    backend.default_out = c.default_out;
    EXPECT_EQ(lists_of(backend), c.expected) << c.what;
  }
}

// Runs the registered command through its handler, with the process-wide audio layer pointed at a
// scripted backend.
TEST(DeviceList, TheCommandAnswersTheListsOfTheProcessAudioLayer) {
  ScriptedBackend backend;
  backend.list = {scripted_device("Mic", 1, 0)};
  backend.default_in = "Mic";
  set_audio_backend_for_tests(&backend);
  const Answer a = test::call_command("audio_list_devices");
  // The hook holds a pointer to a local, so it must be cleared before the test returns. It comes
  // before the ASSERT because a failing ASSERT leaves the function at once.
  set_audio_backend_for_tests(nullptr);
  ASSERT_TRUE(a.ok()) << a.error;
  EXPECT_EQ(a.value.dump(), R"({"outputs":[],"inputs":[{"name":"Mic","channels":1,"is_default":true}]})");
}

// A blank name asks for the default and is no fallback; the flag is set only when a name was given
// and no input matched it.
TEST(InputChoice, ExactThenLooseThenTheDefault) {
  ScriptedBackend backend;
  // The list holds traps for loose matching. An empty name is contained in every string, and two
  // names differ only in case, so the exact rule must be tried over the whole list before the
  // loose one takes the earlier device.
  backend.list = {scripted_device("Speakers", 0, 2), scripted_device("", 2, 0),
                  scripted_device("USB Audio CODEC", 2, 0), scripted_device("usb audio codec", 2, 0),
                  scripted_device("Built-in Mic", 1, 0)};
  backend.default_in = "Built-in Mic";
  struct Case {
    const char* wanted;
    const char* device;  // nullptr: none
    bool fallback;
  };
  const Case cases[] = {
      {"", "Built-in Mic", false},
      {"   \t", "Built-in Mic", false},
      {"  usb audio codec ", "usb audio codec", false},  // exact after trimming beats the loose rule
      {"USB", "USB Audio CODEC", false},                  // a fragment, any case
      {"Audio CODEC (2 in)", "Built-in Mic", true},      // neither contains the other
      {"my usb audio codec #2", "USB Audio CODEC", false},  // the wanted name contains a whole device name
      {"Speakers", "Built-in Mic", true},                   // outputs are no inputs
      {"Nowhere", "Built-in Mic", true},                    // the empty-named device matches nothing
  };
  for (const auto& c : cases) {
    const auto chosen = choose_input_device(backend, c.wanted);
    ASSERT_TRUE(chosen) << c.wanted;
    EXPECT_EQ(chosen->device.name, c.device) << c.wanted;
    EXPECT_EQ(chosen->fallback, c.fallback) << c.wanted;
  }
  // Without a default input, an unmatched or blank name gives no device at all, but a name that
  // matches is still found.
  backend.default_in.reset();
  EXPECT_FALSE(choose_input_device(backend, "Nowhere"));
  EXPECT_FALSE(choose_input_device(backend, ""));
  EXPECT_EQ(choose_input_device(backend, "usb")->device.name, "USB Audio CODEC");
}

// The first run of digits is a 1-based channel number and the result is 0-based, so "ch 12/13"
// gives 11.
TEST(InputChoice, ChannelLabelsReadTheFirstNumber) {
  struct Case {
    const char* label;
    uint64_t index;
  };
  // No digits, a zero and a number beyond 64 bits all give index 0, while the largest 64-bit value
  // still converts. The superscript in "Kanal ²7" is not a digit, so 7 is read and the index is 6.
  for (const Case c : {Case{"Input channel 1", 0}, Case{"Input channel 3", 2}, Case{"ch 12/13", 11}, Case{"left", 0},
                       Case{"Input channel 0", 0}, Case{"Input channel", 0}, Case{"Kanal ²7", 6},
                       Case{"99999999999999999999", 0}, Case{"18446744073709551615", 18446744073709551614u}}) {
    EXPECT_EQ(channel_index_from_label(c.label), c.index) << c.label;
  }
}

// An index within the default configuration's channels returns that configuration; a higher one
// searches the ranges for enough channels.
TEST(InputChoice, ChannelCheckWalksTheRangesBeyondTheDefault) {
  AudioDevice d = scripted_device("Desk", 2, 0);
  d.input_ranges = {
      {2, 44100, 48000, 64, 4096, SampleFormat::F32},   // too few channels: skipped
      {8, 88200, 96000, 32, 2048, SampleFormat::I16},   // first fit, at its maximum rate
      {8, 44100, 48000, 16, 1024, SampleFormat::I32},   // the default rate wins
      {8, 44100, 48000, 128, 512, SampleFormat::F32},   // and 32-bit floats win after that
  };
  struct Case {
    uint64_t index;
    std::variant<AudioStreamConfig, std::string> expected;
  };
  // Index 5 needs 6 channels. The second range fits first at 96000, the third replaces it because
  // it contains the default 48000, and the fourth replaces that with F32. Index 8 is reported as
  // channel 9, counted from 1.
  const Case cases[] = {
      {1, AudioStreamConfig{2, 48000, 64, 4096, SampleFormat::F32}},
      {5, AudioStreamConfig{8, 48000, 128, 512, SampleFormat::F32}},
      {8, std::string("this input only has 2 channel(s) — channel 9 is not available")},
  };
  for (const auto& c : cases) {
    const auto got = check_input_channel(d, c.index);
    // Both variants must hold the same alternative before the std::get calls on the expected
    // value, which would throw otherwise.
    ASSERT_EQ(got.index(), c.expected.index()) << c.index;
    if (auto* err = std::get_if<std::string>(&got)) {
      EXPECT_EQ(*err, std::get<std::string>(c.expected));
      continue;
    }
    const auto& g = std::get<AudioStreamConfig>(got);
    const auto& e = std::get<AudioStreamConfig>(c.expected);
    EXPECT_EQ(g.channels, e.channels) << c.index;
    EXPECT_EQ(g.sample_rate, e.sample_rate) << c.index;
    // The smallest buffer size differs in all four ranges, so it shows which one was picked.
    EXPECT_EQ(g.buffer_min, e.buffer_min) << c.index;
    EXPECT_EQ(g.format, e.format) << c.index;
  }
  // The first fit stays when no later range improves on it.
  d.input_ranges.resize(2);
  // Of the two ranges left, only the second has 6 channels. Its 88200 to 96000 span excludes the
  // default 48000, so its maximum rate is used.
  const auto first = std::get<AudioStreamConfig>(check_input_channel(d, 5));
  EXPECT_EQ(first.sample_rate, 96000u);
  EXPECT_EQ(first.format, SampleFormat::I16);

  // With no default configuration even channel 0 is an error, although ranges remain.
  d.default_input.reset();
  const auto none = check_input_channel(d, 0);
  ASSERT_TRUE(std::holds_alternative<std::string>(none));
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(std::get<std::string>(none).rfind("no input config: ", 0), 0u);
}

}  // namespace
}  // namespace ksrn
