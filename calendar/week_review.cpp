// The week review; not built yet: its steps lead back to the front menu.
#include "calendar/week_review.h"

namespace kivo::calendar {

void prepare_week_grid(WeekView& week) { week.grid.assign(25, std::string(80, ' ')); }

Step week_review(Session& session) { return recompute(session, Continuation::FrontMenu); }
Step week_grid(Session& session) { return recompute(session, Continuation::FrontMenu); }
Step appointment_list(Session& session) { return recompute(session, Continuation::FrontMenu); }

}  // namespace kivo::calendar
