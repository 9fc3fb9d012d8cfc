/*
 * Builds the Windows set-up page as one HTML string from the stored head, an opening paragraph and
 * a list of steps. The opening depends on whether the request came from this computer or from
 * another one. Each text is looked up by key with its English default, has its placeholders filled
 * where it has some, and is escaped last, so addresses taken from the request are escaped together
 * with the text around them. Nothing is kept between calls.
 */
#include "remote/win_page.h"

#include <algorithm>

#include "platform/net_ifaces.h"
#include "remote/remote_assets.h"

namespace ksrn {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty search text is found at every position, so the loop below would never end.
  if (from.empty()) return;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Continues behind the inserted text, so a value that contains the search text is not replaced
    // again: "a" to "aa" in "aba" gives "aabaa" and stops.
    at += to.size();
  }
}

// A lookup key and the English text used when the lookup has nothing for it. Translations must
// keep the same placeholder names, since an unknown one stays in the page as written.
struct NativeText {
  const char* key;
  const char* english;
};

constexpr NativeText kTitle{"native.winTitle", "Resolume on this Windows PC"};
constexpr NativeText kOpenOnPc{"native.winOpenOnPc",
                               "This page is meant for the Windows PC that runs Resolume: on that PC open "
                               "http://{mac}/win in a browser."};
constexpr NativeText kReached{"native.winReached", "\u2713 This computer reached Kestrune over the network."};
constexpr NativeText kYourIp{"native.winYourIp",
                             "This computer's IP: **{ip}** \u2014 in Kestrune \u25b8 ADDRESS OSC \u25b8 Host, enter "
                             "exactly this IP."};
constexpr NativeText kStep1{"native.winStep1",
                            "Download and run the firewall helper. Windows asks for administrator permission; if "
                            "SmartScreen appears: **More info \u25b8 Run anyway**."};
constexpr NativeText kDownload{"native.winDownload", "Download {name}"};
constexpr NativeText kStep2{"native.winStep2",
                            "Resolume \u25b8 Preferences \u25b8 OSC: **OSC Input ON**, **Incoming Port** = the Port set "
                            "for this PC in Kestrune."};
constexpr NativeText kStep3{"native.winStep3",
                            "For Test / Pick from OSC: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing "
                            "Port = {inPort}**."};
constexpr NativeText kStep4{"native.winStep4",
                            "In Kestrune press **Test** on that output. Resolume \u25b8 Preferences \u25b8 OSC \u25b8 "
                            "**Monitor** shows every message that arrives."};
constexpr NativeText kWhat{"native.winWhat",
                           "The helper sets the network to Private, lets Resolume (Arena / Avenue) through Windows "
                           "Defender Firewall on every network type, turns off old rules that block it, and opens UDP "
                           "7000\u20137010. To undo: delete the rule group \u201cKestrune\u201d in Windows Defender "
                           "Firewall \u25b8 Advanced settings."};

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string bold_markup(std::string_view text) {
  // Escaping comes first, so markup in the text turns harmless while the b and br tags added below
  // stay real tags. It leaves asterisks alone, so the bold marks are still found afterwards.
  const std::string escaped = html_escape(text);
  std::string out;
  size_t start = 0;
  // Pieces between the marks alternate, and the odd ones are bold: "a **b** c" splits into "a ",
  // "b" and " c", and piece 1 gets the tags. A mark without a partner makes the rest of the text
  // bold, with its tag still closed.
  for (size_t piece = 0;; ++piece) {
    const size_t at = escaped.find("**", start);
    const std::string_view part = std::string_view(escaped).substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (piece % 2 == 1) {
      out += "<b>";
      out += part;
      out += "</b>";
    } else {
      out += part;
    }
    if (at == std::string::npos) break;
    start = at + 2;
  }
  replace_all(out, "\n", "<br>");
  return out;
}

std::string fill_placeholders(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // A later pair also sees the values put in by earlier ones, so a value containing "{mac}" would
  // be filled in turn when it stands before that pair.
  for (const auto& [name, value] : pairs) replace_all(text, "{" + name + "}", value);
  return text;
}

std::string build_win_page(const WinPageInputs& in, const UiStringFn& ui) {
  const auto t = [&](const NativeText& n) { return ui(n.key, n.english); };
  const std::string ip = in.peer_ip.value_or("?");
  // Addresses are compared as text. An unknown client counts as another computer and is shown "?"
  // as its IP.
  const bool local = in.peer_ip && (is_loopback_ip_text(*in.peer_ip) ||
                                    std::find(in.own_ips.begin(), in.own_ips.end(), *in.peer_ip) != in.own_ips.end());
  const size_t colon = in.host.rfind(':');
  const std::string mac = colon == std::string::npos ? in.host : in.host.substr(0, colon);
  // With no OSC input listener running, step 3 still has to name a port, so it shows 7000.
  const std::string in_port = in.osc_input_port == 0 ? "7000" : std::to_string(in.osc_input_port);
  const std::vector<std::pair<std::string, std::string>> pairs3{{"ip", ip}, {"mac", mac}, {"inPort", in_port}};
  const std::string name(kFirewallScriptName);

  std::string page(win_page_head());
  // Closes the h1 that the stored head leaves open.
  page += html_escape(t(kTitle)) + "</h1>\n";
  if (local) {
    page += "<p class=warn>" + bold_markup(fill_placeholders(t(kOpenOnPc), {{"mac", mac}})) + "</p>";
  } else {
    page += "<p class=ok>" + bold_markup(t(kReached)) + "</p><p class=ip>" +
            bold_markup(fill_placeholders(t(kYourIp), pairs3)) + "</p>";
  }
  page += "\n<ol>\n<li>";
  page += bold_markup(t(kStep1));
  page += "<br><a class=\"btn\" href=\"/win/" + name + "\" download>" +
          html_escape(fill_placeholders(t(kDownload), {{"name", name}})) + "</a></li>\n<li>";
  page += bold_markup(t(kStep2)) + "</li>\n<li>";
  page += bold_markup(fill_placeholders(t(kStep3), pairs3)) + "</li>\n<li>";
  page += bold_markup(t(kStep4)) + "</li>\n</ol>\n<p class=\"muted\">";
  page += bold_markup(t(kWhat)) + "</p>\n</main></body></html>";
  return page;
}

}  // namespace ksrn
