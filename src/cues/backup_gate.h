#pragma once
// The engine's way out: every fired message goes through the backup gate (backup/gate.h).
#include "backup/gate.h"
