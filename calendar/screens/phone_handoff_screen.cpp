// The hand-off to the phone directory: the calendar gives up its file for
// the time of the call, so only one of the two data files is ever open, and
// takes it back when the directory returns.
#include "calendar/screens/session.h"
#include "phone/screens/phone.h"

namespace kivo::calendar {

namespace {
constexpr int kBannerLine = 6;
constexpr int kBannerCol = 12;
constexpr const char* kBanner = "T O    P H O N E S";
}  // namespace

// The banner stays on the terminal until the directory draws its first
// screen. A calendar that cannot be opened again when the directory returns
// (the disk failed meanwhile) ends the program as at start-up, with the
// screen that says why.
Step phone_handoff(Session& session) {
  session.calendar.close();
  session.screen.clear();
  session.screen.put(kBannerLine, kBannerCol, kBanner);
  session.show();
  session.exit_status = phone::PHONE(session.terminal, session.screen, session.phone_path);
  const store::FileStatus reopened = session.calendar.open();
  if (!reopened.ok()) return calendar_file_error(session, reopened);
  return recompute(session, Continuation::FrontMenu);
}

}  // namespace kivo::calendar
