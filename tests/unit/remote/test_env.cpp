// The remote tests keep their application data (the access key file) in a folder of their own.
#include <cstdlib>
#include <string>

namespace {
struct PrivateDataHome {
  PrivateDataHome() {
    char dir[] = "/tmp/ksrn-remote-test-XXXXXX";
    if (::mkdtemp(dir)) ::setenv("XDG_DATA_HOME", dir, 1);
  }
} const private_data_home;
}  // namespace
