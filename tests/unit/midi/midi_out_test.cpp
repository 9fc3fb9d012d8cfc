/*
 * Checks how light messages reach a MIDI output: the device name is normalised and matched to a
 * destination, the batch is validated, and the bytes go out over a connection that is cached for
 * later sends. A fake backend lists destinations, records what was sent and fails on request. The
 * connection cache outlives a single test, so it is emptied before and after each one. When an
 * environment variable holds a valid port, the batch goes to a local UDP socket and the backend is
 * not used.
 */
#include "midi/midi_out.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_midi_backend.h"

namespace ksrn {
namespace {

using Msgs = std::vector<std::vector<uint8_t>>;

TEST(MidiOutNames, Normalised) {
  // Only ASCII letters and digits survive, in lower case, after a leading number with its dash is
  // removed. The accented letters of the fourth name vanish, where a transliteration would have
  // kept a u and an i.
  const std::pair<const char*, const char*> cases[] = {
      {"touchosc-bridge", "touchoscbridge"}, {" 2- TouchOSC Bridge ", "touchoscbridge"},
      {"Bob's iPad", "bobsipad"},           {"Ünïcode Pad", "ncodepad"},
      {"12-", ""},                           {"MIDI 2-Out", "midi2out"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(norm_midi_out_name(in), out) << in;
}

TEST(MidiOutNames, DestinationChoice) {
  // The last name normalises to an empty string. An empty string is contained in any other, so it
  // must be kept from matching, or "nothing here" would find it.
  const std::vector<std::string> dests{"Network 1", "TouchOSC Bridge", "Bob's iPad", "iPad", "---"};
  struct Case {
    const char* device;
    std::optional<size_t> want;
  };
  const Case cases[] = {
      {"touchosc-bridge", 1},  // equal after normalising
      {"ipad", 3},             // exact beats containment
      {"Bob", 2},              // contained in a destination
      {"My iPad Pro", 3},      // no destination contains "myipadpro"; "ipad" is contained in it
      {"nothing here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_midi_destination(dests, c.device), c.want) << c.device;
}

TEST(MidiOutChecks, LightMessages) {
  // A batch of exactly 1024 messages is allowed; one more is refused as a whole.
  Msgs many(1024, {0x90, 1, 127});
  EXPECT_EQ(check_light_messages(many), std::nullopt);
  many.push_back({0x90, 1, 127});
  EXPECT_EQ(check_light_messages(many), "too many MIDI messages");
  // The error quotes the offending message, with its bytes in decimal: 0xB3 appears as 179. A
  // program change, a message of two bytes, a data byte above 127 and an empty message are each
  // refused.
  EXPECT_EQ(check_light_messages({{144, 60, 127}, {192, 5, 0}}), "not a light message: [192, 5, 0]");
  EXPECT_EQ(check_light_messages({{144, 60}}), "not a light message: [144, 60]");
  EXPECT_EQ(check_light_messages({{0xB3, 7, 128}}), "not a light message: [179, 7, 128]");
  EXPECT_EQ(check_light_messages({{}}), "not a light message: []");
}

class MidiLights : public ::testing::Test {
 protected:
  test::FakeMidiBackend midi;
  void SetUp() override {
    // A value inherited from the surrounding environment would send the batches to a socket and
    // bypass the fake.
    unsetenv("KSRN_TEST_MIDI_OUT_UDP");
    clear_midi_out_cache();
  }
  void TearDown() override { clear_midi_out_cache(); }
};

TEST_F(MidiLights, SendsAndReusesTheCachedConnection) {
  midi.destinations = {"Network 1", "TouchOSC Bridge"};
  auto r = send_midi_lights("touchosc-bridge", {{0x90, 1, 127}, {0x80, 1, 0}});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.sent, 2u);
  r = send_midi_lights("TOUCHOSC bridge", {{0xB0, 7, 0}});
  EXPECT_EQ(r.sent, 1u);
  // Both spellings normalise to the same name, so the second send finds the cached connection and
  // the destinations are listed just once.
  EXPECT_EQ(midi.destination_listings, 1);
  ASSERT_EQ(midi.sent.size(), 3u);
  // The message is recorded under the name of the destination, not the spelling the caller used.
  EXPECT_EQ(midi.sent[2].first, "TouchOSC Bridge");
  // An empty device name takes the first cached connection.
  EXPECT_EQ(send_midi_lights("", {{0x90, 2, 127}}).sent, 1u);
}

TEST_F(MidiLights, Errors) {
  struct Case {
    const char* name;
    std::function<void(test::FakeMidiBackend&)> setup;
    const char* device;
    const char* error;
  };
  // Each case stops the send one step later: no name, no client, no matching destination, a
  // destination that vanishes, no output port, and finally a refused send. The last needs two
  // failures, because one refusal is followed by a second attempt.
  const Case cases[] = {
      {"empty name", [](auto&) {}, "", "no MIDI port name"},
      {"no client", [](auto& m) { m.clients_fail = true; }, "Pad", "MIDI support could not be initialized"},
      {"no match", [](auto& m) { m.destinations = {"Network 1"}; }, "Pad", "no MIDI output named Pad"},
      {"gone", [](auto& m) { m.destinations = {"Pad"}; m.vanish_on_open = true; }, "Pad", "port gone"},
      {"no port", [](auto& m) { m.destinations = {"Pad"}; m.ports_fail = true; }, "Pad", "error creating MIDI output port"},
      {"refused twice", [](auto& m) { m.destinations = {"Pad"}; m.sends_fail = 2; }, "Pad", "MIDI output Pad not reachable"},
  };
  for (const auto& c : cases) {
    test::FakeMidiBackend fresh;
    // Without this, a connection to Pad kept from an earlier case could be used again and the step
    // under test would be skipped.
    clear_midi_out_cache();
    c.setup(fresh);
    const auto r = send_midi_lights(c.device, {{0x90, 1, 127}});
    EXPECT_EQ(r.error, std::optional<std::string>(c.error)) << c.name;
  }
  // An empty batch answers 0 whatever the destinations.
  test::FakeMidiBackend none;
  none.clients_fail = true;
  const auto r = send_midi_lights("anything", {});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.sent, 0u);
}

TEST_F(MidiLights, ARefusedSendReconnectsAndSendsTheWholeBatchAgain) {
  midi.destinations = {"Pad"};
  ASSERT_EQ(send_midi_lights("Pad", {{0x90, 1, 127}}).sent, 1u);
  midi.sent.clear();
  midi.sends_fail = 1;
  const auto r = send_midi_lights("Pad", {{0x90, 2, 127}, {0x90, 3, 127}});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.sent, 2u);
  // The first send listed the destinations once, and the reconnect after the refusal listed them
  // again.
  EXPECT_EQ(midi.destination_listings, 2);
  ASSERT_EQ(midi.sent.size(), 2u);
  EXPECT_EQ(midi.sent[0].second, (std::vector<uint8_t>{0x90, 2, 127}));
}

TEST_F(MidiLights, TestModeSendsOneDatagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays zero, so the system picks a free one, and getsockname then fills in which it
  // was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The plus sign is part of the accepted form of a port value.
  setenv("KSRN_TEST_MIDI_OUT_UDP", ("+" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
  midi.clients_fail = true;  // the MIDI system is never asked
  const auto r = send_midi_lights("Pad", {{144, 1, 127}, {128, 1, 0}});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.sent, 2u);
  char buf[64];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  // The length of 11 is given because the text contains zero bytes: one for the at sign, three for
  // the name, one for the zero after it and six for the two messages.
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), std::string("@Pad\0\x90\x01\x7F\x80\x01\x00", 11));
  ::close(fd);
  // A value that is not a port leaves the MIDI system in charge.
  setenv("KSRN_TEST_MIDI_OUT_UDP", "70000", 1);
  // 70000 is above the largest port, and the backend still refuses clients, so this error shows
  // that the normal path was taken.
  EXPECT_EQ(send_midi_lights("Pad", {{144, 1, 127}}).error, "MIDI support could not be initialized");
  unsetenv("KSRN_TEST_MIDI_OUT_UDP");
}

}  // namespace
}  // namespace ksrn
