// Every datagram we send to the two sibling applications, against the member names and order they read.
// The siblings are other programs: a renamed or reordered member is a link that silently stops working.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/bpm_link.h"
#include "links/pad_link.h"

namespace ksrn {
namespace {

std::string member_names(const std::string& datagram) {
  const auto parsed = parse_json(datagram);
  if (!parsed || !parsed->is_object()) return "(not an object) " + datagram;
  std::string names;
  for (const auto& [key, value] : parsed->items()) names += (names.empty() ? "" : ",") + key;
  return names + " t=" + parsed->value("t", std::string("(none)"));
}

TEST(SiblingDatagrams, MemberNamesAndOrder) {
  ManualClock clock;
  BpmLink tempo{clock};
  std::atomic<bool> up{true};
  PadLink pads{clock, up};
  std::string pad_bye;
  pads.socket.set([&](const UdpAddr&, std::string_view bytes) { pad_bye = std::string(bytes); });
  pad_link_send_bye(pads);

  struct Case {
    const char* what;
    std::string datagram;
    const char* members;
  };
  const std::vector<Case> cases = {
      {"tempo welcome", bpm_welcome_message(tempo), "app,http,sv,t,ver t=welcome"},
      {"tempo clock", bpm_clock_message(tempo, 1), "age,folder,fps,frame,ms,pos,run,seq,src,sv,t t=clk"},
      {"pad hello", pad_hello_message(false, true), "app,rec,run,t,ver t=hello"},
      {"pad light on", pad_feedback_message("n", 1, 60, true), "ch,k,n,t,v t=fb"},
      {"pad light off", pad_feedback_message("n", 1, 60, false), "ch,k,n,t t=fb"},
      {"pad control on", pad_feedback_message("cc", 16, 7, true), "ch,k,n,t,v t=fb"},
      {"pad control off", pad_feedback_message("cc", 16, 7, false), "ch,k,n,t,v t=fb"},
      {"pad bye", pad_bye, "t t=bye"},
  };
  for (const auto& c : cases) EXPECT_EQ(member_names(c.datagram), c.members) << c.what << ": " << c.datagram;
  EXPECT_EQ(pad_bye, R"({"t":"bye"})") << "the fixed 11 bytes";
}

}  // namespace
}  // namespace ksrn
