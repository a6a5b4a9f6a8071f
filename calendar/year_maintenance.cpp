// Backup, retrieval and year deletion; not built yet: they lead back to the
// front menu.
#include "calendar/session.h"

namespace kivo::calendar {

Step backup_retrieve(Session& session) { return recompute(session, Continuation::FrontMenu); }
Step delete_year(Session& session) { return recompute(session, Continuation::FrontMenu); }

}  // namespace kivo::calendar
