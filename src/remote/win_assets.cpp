// The Windows set-up page's head and the firewall helper it offers for download.
#include "remote/remote_assets.h"

namespace ksrn {

// The text stops inside an open h1 element, just after the middle dot. build_win_page appends the
// translated title there, closes the h1, and at its end closes main, body and html as well. A
// change to the elements left open here therefore needs the matching change in build_win_page. The
// classes ok, warn, ip, muted and btn are set on elements that build_win_page writes, so renaming
// one here leaves those paragraphs or the download button unstyled.
std::string_view win_page_head() {
  // The raw string has its own delimiter, so the quotes and brackets of the CSS need no escapes;
  // the text may hold anything except a closing bracket followed by that delimiter and a quote.
  // The three font rules share one family name, and a browser fetches just the files whose
  // unicode-range covers characters on the page. Where ranges overlap, the rule declared last
  // wins: U+0304 is in all three and comes from the latin file, so the order of the rules matters.
  // The font paths start with a slash and so go to the server that sent the page.
  static constexpr std::string_view kHead = R"KSRNHEAD(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Kestrune — Resolume (Windows)</title>
<style>
@font-face{font-family:Montserrat;font-style:normal;font-weight:100 900;font-display:swap;src:url(/font/montserrat-vietnamese.woff2) format("woff2");unicode-range:U+0102-0103,U+0110-0111,U+0128-0129,U+0168-0169,U+01A0-01A1,U+01AF-01B0,U+0300-0301,U+0303-0304,U+0308-0309,U+0323,U+0329,U+1EA0-1EF9,U+20AB}
@font-face{font-family:Montserrat;font-style:normal;font-weight:100 900;font-display:swap;src:url(/font/montserrat-latin-ext.woff2) format("woff2");unicode-range:U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF}
@font-face{font-family:Montserrat;font-style:normal;font-weight:100 900;font-display:swap;src:url(/font/montserrat-latin.woff2) format("woff2");unicode-range:U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD}
*{box-sizing:border-box}
body{margin:0;background:#0b0d12;color:#e6e9ef;font:16px/1.55 Montserrat,system-ui,sans-serif}
main{max-width:760px;margin:0 auto;padding:28px 20px 48px}
h1{font-size:1.35rem;font-weight:700;margin:0 0 18px}
.mark{color:#35d6ff;letter-spacing:.08em}
.ok{color:#3dffa0;font-weight:700}
.warn{color:#ffd23d}
.ip{font-size:1.2rem}
.ip b{color:#35d6ff}
.muted{font-size:.85rem;color:#8a93a3}
ol{padding-left:1.3em}
li{margin:0 0 14px}
a.btn{display:inline-block;margin-top:8px;padding:10px 16px;border-radius:8px;background:#35d6ff;color:#061018;font-weight:700;text-decoration:none}
</style></head>
<body><main>
<h1><span class="mark">KESTRUNE</span> · )KSRNHEAD";
  // The view points into static storage, so it stays valid after the return and for the whole run
  // of the program. build_win_page copies it into a string of its own before it appends anything.
  return kHead;
}

// In the batch part, "net session" succeeds only with administrator rights. Without them the jump
// to :elevate starts the same file again through RunAs, and the first copy exits. The elevated
// copy passes the whole file to PowerShell as one text, then pauses so that the window stays open
// for reading. Both "exit /b" lines are needed: the first keeps cmd.exe from running on into
// :elevate, the second from reaching the PowerShell lines. The text is plain ASCII, Vietnamese
// included, so it reads the same under whatever code page the PC uses.
std::string_view firewall_script() {
  // Batch and PowerShell in one file: cmd.exe runs the lines between the first label and "#>", PowerShell
  // sees them as a block comment and runs the rest. Rules are limited to the local subnet, so the opened
  // ports serve the show network only.
  static constexpr std::string_view kScript =
      "<# : ---------------------------------------------------------------------------\r\n"
      "@echo off\r\n"
      "rem Kestrune - Resolume OSC firewall helper for the Windows PC that runs Resolume.\r\n"
      "rem It lets Resolume receive OSC from Kestrune on the local network.\r\n"
      "rem If SmartScreen warns about this file: More info > Run anyway.\r\n"
      "net session >nul 2>&1 || goto :elevate\r\n"
      "powershell -NoProfile -ExecutionPolicy Bypass -Command \"iex ((Get-Content -LiteralPath '%~f0' -Raw))\"\r\n"
      "echo.\r\n"
      "pause\r\n"
      "exit /b\r\n"
      ":elevate\r\n"
      "powershell -NoProfile -Command \"Start-Process -Verb RunAs -FilePath '%~f0'\"\r\n"
      "exit /b\r\n"
      "#>\r\n"
      "$ErrorActionPreference = 'SilentlyContinue'\r\n"
      "$Group = 'Kestrune'\r\n"
      "$Ports = '7000-7010'\r\n"
      "Write-Host 'Kestrune  >  Resolume OSC firewall helper' -ForegroundColor Cyan\r\n"
      "Write-Host 'Tro giup tuong lua OSC cho Resolume' -ForegroundColor DarkCyan\r\n"
      "Write-Host ''\r\n"
      "\r\n"
      "Write-Host '[1/4] Network profile / Loai mang' -ForegroundColor Yellow\r\n"
      "# Windows treats a new cable or an unknown network as Public, which blocks incoming OSC.\r\n"
      "foreach ($p in Get-NetConnectionProfile) {\r\n"
      "  Write-Host ('  ' + $p.Name + ' (' + $p.InterfaceAlias + '): ' + $p.NetworkCategory)\r\n"
      "  if ($p.NetworkCategory -eq 'Public') {\r\n"
      "    Set-NetConnectionProfile -InterfaceIndex $p.InterfaceIndex -NetworkCategory Private\r\n"
      "    $n = (Get-NetConnectionProfile -InterfaceIndex $p.InterfaceIndex).NetworkCategory\r\n"
      "    Write-Host ('    -> ' + $n) -ForegroundColor Green\r\n"
      "  }\r\n"
      "}\r\n"
      "\r\n"
      "Write-Host '[2/4] Resolume' -ForegroundColor Yellow\r\n"
      "$roots = @($env:ProgramFiles, ${env:ProgramFiles(x86)}, $env:ProgramW6432) | Where-Object { $_ } | Select-Object -Unique\r\n"
      "$exe = @()\r\n"
      "foreach ($r in $roots) {\r\n"
      "  foreach ($d in Get-ChildItem -LiteralPath $r -Directory -Filter 'Resolume*') {\r\n"
      "    $exe += Get-ChildItem -LiteralPath $d.FullName -Depth 1 -File -Include 'Arena.exe','Avenue.exe','Wire.exe' -Recurse | ForEach-Object { $_.FullName }\r\n"
      "  }\r\n"
      "}\r\n"
      "$exe += Get-Process -Name 'Arena','Avenue','Wire' | ForEach-Object { $_.Path } | Where-Object { $_ }\r\n"
      "$exe = @($exe | Sort-Object -Unique)\r\n"
      "if ($exe.Count -eq 0) {\r\n"
      "  Write-Host '  Resolume not found - only the UDP port rule is added.' -ForegroundColor DarkYellow\r\n"
      "} else {\r\n"
      "  foreach ($e in $exe) { Write-Host ('  ' + $e) }\r\n"
      "}\r\n"
      "\r\n"
      "Write-Host '[3/4] Old block rules / Quy tac chan cu' -ForegroundColor Yellow\r\n"
      "# An old block rule wins over any allow rule, so those of Resolume are switched off.\r\n"
      "$off = 0\r\n"
      "foreach ($f in Get-NetFirewallApplicationFilter) {\r\n"
      "  if ($f.Program -match '\\\\(Arena|Avenue|Wire)\\.exe$') {\r\n"
      "    foreach ($rule in ($f | Get-NetFirewallRule)) {\r\n"
      "      if ($rule.Direction -eq 'Inbound' -and $rule.Action -eq 'Block' -and $rule.Enabled -eq 'True') {\r\n"
      "        Disable-NetFirewallRule -Name $rule.Name\r\n"
      "        Write-Host ('  disabled: ' + $rule.DisplayName) -ForegroundColor Green\r\n"
      "        $off++\r\n"
      "      }\r\n"
      "    }\r\n"
      "  }\r\n"
      "}\r\n"
      "if ($off -eq 0) { Write-Host '  none' }\r\n"
      "\r\n"
      "Write-Host '[4/4] Allow rules / Mo cong' -ForegroundColor Yellow\r\n"
      "# Only the local subnet may reach these ports: the show network, not the internet.\r\n"
      "Remove-NetFirewallRule -Group $Group\r\n"
      "foreach ($e in $exe) {\r\n"
      "  $name = 'Kestrune - ' + [IO.Path]::GetFileNameWithoutExtension($e) + ' (OSC in)'\r\n"
      "  New-NetFirewallRule -DisplayName $name -Group $Group -Direction Inbound -Action Allow -Program $e -Profile Any -RemoteAddress LocalSubnet | Out-Null\r\n"
      "  Write-Host ('  + ' + $name) -ForegroundColor Green\r\n"
      "}\r\n"
      "$name = 'Kestrune - OSC UDP ' + $Ports\r\n"
      "New-NetFirewallRule -DisplayName $name -Group $Group -Direction Inbound -Action Allow -Protocol UDP -LocalPort $Ports -Profile Any -RemoteAddress LocalSubnet | Out-Null\r\n"
      "Write-Host ('  + ' + $name) -ForegroundColor Green\r\n"
      "\r\n"
      "Write-Host ''\r\n"
      "Write-Host 'This PC / May nay:' -ForegroundColor Yellow\r\n"
      "foreach ($a in Get-NetIPAddress -AddressFamily IPv4) {\r\n"
      "  if ($a.IPAddress -notlike '127.*' -and $a.IPAddress -notlike '169.254.*') {\r\n"
      "    Write-Host ('  ' + $a.IPAddress + '  (' + $a.InterfaceAlias + ')') -ForegroundColor Green\r\n"
      "  }\r\n"
      "}\r\n"
      "Write-Host ''\r\n"
      "Write-Host 'DONE. In Kestrune: ADDRESS OSC > Host = the IP above, Port = Resolume Incoming Port > Test.'\r\n"
      "Write-Host 'Resolume > Preferences > OSC > Monitor shows every message that arrives.'\r\n"
      "Write-Host 'XONG. Trong Kestrune: ADDRESS OSC > Host = IP o tren, Port = Incoming Port cua Resolume > Test.'\r\n"
      "Write-Host 'Resolume > Preferences > OSC > Monitor hien moi tin nhan den.'\r\n"
      "Write-Host 'Undo: Windows Defender Firewall > Advanced settings > Inbound Rules: delete the group \"Kestrune\".'\r\n"
      "Write-Host 'Hoan tac: Windows Defender Firewall > Advanced settings > Inbound Rules: xoa nhom \"Kestrune\".'\r\n";
  // The PowerShell steps build on each other: step 2 collects the program paths in $exe, and step
  // 4 makes one allow rule for each. Wrapping the list in @() keeps .Count usable with no or one
  // result. Step 4 first removes the whole rule group, so a second run replaces the rules instead
  // of piling up copies. The UDP port rule is added even when no program was found. Backslashes
  // are escaped for C++ first: four in the source reach the regex as two, which match one in a
  // path. The port range is also named in the kWhat text of the page.
  return kScript;
}

}  // namespace ksrn
