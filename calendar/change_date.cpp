// Change the date; not built yet: it leads back to the front menu.
#include "calendar/session.h"

namespace kivo::calendar {

Step change_date(Session& session) { return recompute(session, Continuation::FrontMenu); }

}  // namespace kivo::calendar
