// The remote page served to phones and tablets.
#include "remote/remote_assets.h"

namespace ksrn {

std::string_view remote_page() {
  static constexpr std::string_view kPage = R"KSRNPAGE(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Kestrune Remote</title></head>
<body><div id="tc">--:--:--:--</div></body></html>
)KSRNPAGE";
  return kPage;
}

}  // namespace ksrn
