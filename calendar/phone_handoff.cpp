// The hand-off to the phone directory; not built yet: it leads back to the
// front menu.
#include "calendar/session.h"

namespace kivo::calendar {

Step phone_handoff(Session& session) { return recompute(session, Continuation::FrontMenu); }

}  // namespace kivo::calendar
