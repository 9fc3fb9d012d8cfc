# Shared by the tests that need a capability of the machine (not a test itself). A test that cannot run says
# why and exits 77, which ctest reports as skipped, never as passed. CI runs as root and can make namespaces
# and start daemons: there (CI=true), and whenever run as root, the same cause fails the test.
cannot_run() {
  if [ "${CI:-}" = true ] || [ "$(id -u)" -eq 0 ]; then
    echo "FAIL: $(basename "$0"): $1" >&2
    exit 1
  fi
  echo "$(basename "$0"): skipped ($1)"
  exit 77
}
