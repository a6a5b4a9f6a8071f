// Tests of Result: done carries no reason, a failure keeps its reason and is
// never taken for done, even with an empty one.
#include "base/result.h"

#include <gtest/gtest.h>

namespace kivo::base {
namespace {

TEST(Result, DoneOrFailedWithItsReason) {
  const Result done = Result::done();
  EXPECT_TRUE(done.ok());
  EXPECT_TRUE(static_cast<bool>(done));
  EXPECT_EQ(done.reason(), "");

  const Result failed = Result::failed("the disk is full");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(static_cast<bool>(failed));
  EXPECT_EQ(failed.reason(), "the disk is full");

  EXPECT_FALSE(Result::failed("").ok()) << "a failure without words is still a failure";
}

}  // namespace
}  // namespace kivo::base
