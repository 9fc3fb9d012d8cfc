#include "midi/osc_record.h"

namespace ksrn {

void release_held_params() {}

}  // namespace ksrn
