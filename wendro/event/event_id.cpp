/*
 * Holds the process-wide id counter, built on the first call.
 */
#include "wendro/event/event_id.h"

namespace wendro::event {

EventIdCounter& process_event_ids() {
  static EventIdCounter counter;
  return counter;
}

}  // namespace wendro::event
