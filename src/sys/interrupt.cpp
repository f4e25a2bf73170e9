#include "sys/interrupt.h"

#include <csignal>

#include "sys/remove_on_signal.h"

namespace sys {

void SigintInterrupts::Reraise() {
    // A background thread may be writing a temporary file meanwhile.
    EndBySignalRemovingTemps(SIGINT);
}

}  // namespace sys
