#include "midi/midi_in_loop.h"

#include <gtest/gtest.h>

#include "fake_midi_backend.h"
#include "midi/pad_link_flag.h"
#include "midi_env.h"

namespace ksrn {
namespace {

TEST(MidiSources, WhichSourcesAreWanted) {
  struct Case {
    const char* name;
    bool with_midi, touchosc_only;
  };
  const Case cases[] = {
      {"Pulsdrift Out", false, false},     {"my PULSDRIFT", false, false},
      {"Vantorel MIDI Pad FB", false, false}, {"1- Vantorel MIDI Pad FB 2", false, false},
      {"Vantorel MIDI Pad", true, false},  {"TouchOSC Bridge", true, true},
      {"Keyboard", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_wanted_midi_source(c.name, true, false), c.with_midi) << c.name;
    EXPECT_EQ(is_wanted_midi_source(c.name, false, true), c.touchosc_only) << c.name;
    EXPECT_FALSE(is_wanted_midi_source(c.name, false, false)) << c.name;
  }
}

class MidiInputLoop : public ::testing::Test {
 protected:
  test::MidiEnv& env = test::midi_env();
  test::FakeMidiBackend midi;
  MidiInputConnections table;
  // The flags are the process's: a test run before this one in shuffled order may have left them on.
  void SetUp() override {
    env.shell.clear_events();
    PAD_LINK_UP.store(false);
    MIDI_ENABLED.store(false);
    TOUCHOSC_LISTEN.store(false);
  }
  void TearDown() override {
    MIDI_ENABLED.store(false);
    TOUCHOSC_LISTEN.store(false);
    table.entries.clear();
  }
};

TEST_F(MidiInputLoop, ConnectsFollowsFlagsAndRescans) {
  midi.sources = {"Keyboard", "TouchOSC Bridge", "Pulsdrift Out", "TouchOSC Bridge"};
  EXPECT_EQ(midi_input_pass(table), std::chrono::milliseconds(3000));
  EXPECT_EQ(open_midi_sources(), std::vector<std::string>{});

  TOUCHOSC_LISTEN.store(true);
  EXPECT_EQ(midi_input_pass(table), std::chrono::milliseconds(3000));
  EXPECT_EQ(open_midi_sources(), std::vector<std::string>{"TouchOSC Bridge"});  // one connection for two equal names

  MIDI_ENABLED.store(true);
  EXPECT_EQ(midi_input_pass(table), std::chrono::milliseconds(1500));
  EXPECT_EQ(open_midi_sources(), (std::vector<std::string>{"TouchOSC Bridge", "Keyboard"}));

  // Bytes from a connection are split into messages and handled under the source's name.
  const std::vector<uint8_t> packet{0x90, 60, 100, 0xF8, 0xB0, 7, 1};
  midi.inputs.at("Keyboard")(packet);
  const auto ev = env.shell.events_named("midi-in");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].payload["port"], "Keyboard");
  EXPECT_EQ(ev[1].payload["kind"], "cc");

  // A source that vanished is dropped at the next pass; a new one is connected.
  midi.sources = {"TouchOSC Bridge", "Launch"};
  midi_input_pass(table);
  EXPECT_EQ(open_midi_sources(), (std::vector<std::string>{"TouchOSC Bridge", "Launch"}));
  EXPECT_EQ(midi.inputs.count("Keyboard"), 0u);

  // Both off: everything is let go.
  MIDI_ENABLED.store(false);
  TOUCHOSC_LISTEN.store(false);
  midi_input_pass(table);
  EXPECT_EQ(open_midi_sources(), std::vector<std::string>{});
  EXPECT_TRUE(midi.inputs.empty());
}

TEST_F(MidiInputLoop, NoMidiSystemMeansNoSources) {
  MIDI_ENABLED.store(true);
  midi.sources = {"Keyboard"};
  midi_input_pass(table);
  EXPECT_EQ(open_midi_sources(), std::vector<std::string>{"Keyboard"});
  midi.clients_fail = true;
  midi_input_pass(table);
  EXPECT_EQ(open_midi_sources(), std::vector<std::string>{});
}

TEST_F(MidiInputLoop, PadPortsWhileLinked) {
  MIDI_ENABLED.store(true);
  midi.sources = {"Vantorel MIDI Pad"};
  midi_input_pass(table);
  const std::vector<uint8_t> press{0x90, 1, 127};
  midi.inputs.at("Vantorel MIDI Pad")(press);
  PAD_LINK_UP.store(true);
  midi.inputs.at("Vantorel MIDI Pad")(press);
  EXPECT_EQ(env.shell.events_named("midi-in").size(), 1u);
}

}  // namespace
}  // namespace ksrn

namespace ksrn {
namespace {

// A first start that fails leaves it startable, and once started it is
// never started again.
TEST(MidiInputThread, AFailedStartIsRetriedAndAStartedThreadIsNotStartedTwice) {
  int spawned = 0;
  const ThreadSpawner failing = [](std::string, std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const ThreadSpawner counting = [&](std::string name, std::function<void()>) {
    ++spawned;
    return spawn_named(std::move(name), [] {});  // the loop itself is tested pass by pass above
  };
  EXPECT_FALSE(start_midi_input(failing));
  EXPECT_TRUE(start_midi_input(counting));
  EXPECT_FALSE(start_midi_input(counting));
  EXPECT_EQ(spawned, 1);
}

}  // namespace
}  // namespace ksrn
