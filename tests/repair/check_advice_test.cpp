// What --check advises is a run that can do it: on a disk mounted
// read-only, a check of a missing or damaged file names what stands in the
// way instead of sending the user to a repair that refuses for it.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/repair_files.h"

namespace kivo::repair {
namespace {

std::string said_by(const FileKind& kind, const std::string& dir, bool check_only, int& status) {
  Options options;
  options.dir = dir;
  options.check_only = check_only;
  std::ostringstream out;
  status = mend(kind, options, out).exit_status;
  return out.str();
}

TEST(CheckAdvice, NoRepairIsAdvisedThatTheReadOnlyDiskWouldRefuse) {
  kivo::testing::TempDir root;
  kivo::testing::SmallTmpfs small(root, 1 << 20);
  if (!small.ok()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  // A damaged calendar (cut inside its last page) and no directory file.
  fixture::make_calendar(small.file("KIVO.DAT"), fixture::calendar_keys());
  std::filesystem::resize_file(small.file("KIVO.DAT"),
                               std::filesystem::file_size(small.file("KIVO.DAT")) - 100);
  ASSERT_EQ(::mount("tmpfs", small.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);

  const struct {
    const FileKind& kind;
    const char* could_not;
  } cases[] = {
      {calendar_kind(),
       "a run without --check could not repair KIVO.DAT: the disk of the data folder is mounted"
       " read-only"},
      {phone_kind(),
       "a run without --check could not make KIVOPH.DAT an empty directory file: the disk of the"
       " data folder is mounted read-only"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.kind.tool);
    int status = 0;
    const std::string checked = said_by(one.kind, small.path(), true, status);
    EXPECT_EQ(status, 3) << checked;
    EXPECT_NE(checked.find(one.could_not), std::string::npos) << checked;
    EXPECT_EQ(checked.find("without --check to"), std::string::npos) << checked;
    // And indeed the repair refuses, for that cause.
    const std::string repaired = said_by(one.kind, small.path(), false, status);
    EXPECT_EQ(status, 1) << repaired;
    EXPECT_NE(repaired.find("mounted read-only"), std::string::npos) << repaired;
  }
}

}  // namespace
}  // namespace kivo::repair
