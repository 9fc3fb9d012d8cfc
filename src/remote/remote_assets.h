#pragma once
// Texts and files the web remote serves as they are, stored in the program.
#include <optional>
#include <string_view>

namespace ksrn {

// The remote page: one document with inline style and script (the review page is the same document).
std::string_view remote_page();

// The head of the Windows set-up page: everything up to the opening of its h1's text.
std::string_view win_page_head();

// The Windows firewall helper (batch file and PowerShell script in one), stored with CR LF line ends.
inline constexpr std::string_view kFirewallScriptName = "Kestrune-Resolume-Firewall.bat";
std::string_view firewall_script();

// The Montserrat subsets under "/font/montserrat-{vietnamese,latin-ext,latin}.woff2"; nullopt for any other
// path (compared exactly).
std::optional<std::string_view> remote_font(std::string_view path);

}  // namespace ksrn
