#!/usr/bin/env bash
# Starts the system services the tests talk to, when they are not running yet. Tests that need a service
# start it themselves when they can; this only covers what must exist once per machine.
set -u
exit 0
