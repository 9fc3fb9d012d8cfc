// The Windows set-up page's text rules and its two variants.
#include "remote/win_page.h"

#include <gtest/gtest.h>

namespace ksrn {
namespace {

// Checks the set-up page as finished HTML text, built from plain inputs and a lookup for interface
// texts. This lookup ignores the key and returns the English default it is handed, so the expected
// words come from the page code itself. The small text functions are tested first, then the page
// for local and remote callers, then escaping.
std::string english(std::string_view, std::string_view e) { return std::string(e); }

TEST(WinPage, TextRules) {
  EXPECT_EQ(html_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
  EXPECT_EQ(bold_markup("x **y** z\nw"), "x <b>y</b> z<br>w");
  // A bold mark that is never closed runs to the end of the text.
  EXPECT_EQ(bold_markup("a **b** c **d"), "a <b>b</b> c <b>d</b>");
  EXPECT_EQ(bold_markup("<**&**>"), "&lt;<b>&amp;</b>&gt;");
  EXPECT_EQ(fill_placeholders("{ip}{ip}", {{"ip", "10.0.0.5"}}), "10.0.0.510.0.0.5");
  // Placeholders are filled one entry after another over the whole text, so the {mac} brought in
  // by ip is itself replaced by the later entry. Unknown names stay.
  EXPECT_EQ(fill_placeholders("{ip} {x}", {{"ip", "{mac}"}, {"mac", "M"}}), "M {x}");
}

TEST(WinPage, LocalRequestShowsTheWarningAndOthersTheirAddress) {
  WinPageInputs in;
  in.peer_ip = "127.0.0.1";
  in.host = "192.168.1.20:8080";
  const std::string local = build_win_page(in, english);
  EXPECT_NE(local.find("<p class=warn>"), std::string::npos);
  EXPECT_NE(local.find("open http://192.168.1.20/win"), std::string::npos);
  in.peer_ip = "192.168.1.30";
  // A caller using one of the machine's own addresses counts as local, just like loopback.
  in.own_ips = {"192.168.1.30"};
  EXPECT_NE(build_win_page(in, english).find("<p class=warn>"), std::string::npos);
  in.own_ips.clear();
  const std::string remote = build_win_page(in, english);
  EXPECT_NE(remote.find("<p class=ok>"), std::string::npos);
  EXPECT_NE(remote.find("<b>192.168.1.30</b>"), std::string::npos);
  EXPECT_NE(remote.find("Outgoing Port = 7000"), std::string::npos);
  EXPECT_NE(remote.find("<a class=\"btn\" href=\"/win/Kestrune-Resolume-Firewall.bat\" download>"), std::string::npos);
  EXPECT_TRUE(remote.ends_with("</p>\n</main></body></html>"));
  in.peer_ip.reset();
  EXPECT_NE(build_win_page(in, english).find("<b>?</b>"), std::string::npos);
}

TEST(WinPage, HostHeaderAndNativeTextsAreEscaped) {
  WinPageInputs in;
  in.peer_ip = "10.0.0.7";
  in.osc_input_port = 9000;
  in.host = "<script>alert(1)</script>:80";
  const auto ui = [](std::string_view key, std::string_view e) {
    return key == "native.winTitle" ? std::string("A **&** \"B\"") : std::string(e);
  };
  const std::string page = build_win_page(in, ui);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // The title is escaped but gets no bold markup, so its asterisks stay.
  EXPECT_NE(page.find("A **&amp;** &quot;B&quot;</h1>"), std::string::npos);
  EXPECT_NE(page.find("Outgoing Port = 9000"), std::string::npos);
  for (const auto& [host, mac] : std::vector<std::pair<std::string, std::string>>{
           {"[fe80::1]:8080", "[fe80::1]"}, {"[::1]", "[:"}, {"", ""}}) {
    in.host = host;
    EXPECT_NE(build_win_page(in, english).find("Outgoing Address = " + html_escape(mac) + "</b>"), std::string::npos)
        << host;
  }
}

}  // namespace
}  // namespace ksrn
