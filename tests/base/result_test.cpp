// Tests of Result: a value or a cause, never both; done carries no reason,
// a failure keeps its cause and is never taken for done, even with an empty
// one; a value moves out whole.
#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace kivo::base {
namespace {

TEST(Result, DoneOrFailedWithItsReason) {
  const Result<> done = Result<>::done();
  EXPECT_TRUE(done.ok());
  EXPECT_TRUE(static_cast<bool>(done));
  EXPECT_EQ(done.reason(), "");

  const Result<> failed = Result<>::failed("the disk is full");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(static_cast<bool>(failed));
  EXPECT_EQ(failed.reason(), "the disk is full");
  EXPECT_EQ(failed.cause(), "the disk is full");

  EXPECT_FALSE(Result<>::failed("").ok()) << "a failure without words is still a failure";
  const Result<> by_fail = fail(std::string());
  EXPECT_FALSE(by_fail.ok());
}

// A cause whose values include one that means success, as a file status does.
enum class Status { Fine, AtEnd, Broken };

Result<std::string, Status> read(int n) {
  if (n == 0) return fail(Status::AtEnd);
  if (n < 0) return Result<std::string, Status>::failed(Status::Broken);
  return std::string(static_cast<std::size_t>(n), 'x');
}

TEST(Result, CarriesAValueOrACause) {
  const struct {
    int n;
    bool ok;
    Status status;
    std::string value;
  } cases[] = {
      {3, true, Status::Fine, "xxx"},
      {0, false, Status::AtEnd, "fallback"},
      {-1, false, Status::Broken, "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const Result<std::string, Status> got = read(c.n);
    EXPECT_EQ(got.ok(), c.ok);
    EXPECT_EQ(got.cause_or(Status::Fine), c.status);
    EXPECT_EQ(got.value_or("fallback"), c.value);
    if (c.ok) {
      EXPECT_EQ(*got, c.value);
      EXPECT_EQ(got->size(), c.value.size());
    } else {
      EXPECT_EQ(got.cause(), c.status);
    }
  }
}

TEST(Result, AValueOfTheCausesTypeIsStillAValue) {
  // Text as the value and as the cause: which one it holds is never guessed
  // from the type.
  const Result<std::string, std::string> value = std::string("a record");
  const Result<std::string, std::string> cause = fail(std::string("no record"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "a record");
  ASSERT_FALSE(cause.ok());
  EXPECT_EQ(cause.cause(), "no record");
}

TEST(Result, AValueThatOnlyMovesComesOutWhole) {
  Result<std::unique_ptr<int>, Status> held = std::make_unique<int>(7);
  ASSERT_TRUE(held.ok());
  const std::unique_ptr<int> taken = std::move(held).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);
}

TEST(ResultDeathTest, AskingForTheValueOfAFailureEndsTheProgramRatherThanGiveAnEmptyValue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Result<std::string, Status> failed = fail(Status::Broken);
  EXPECT_DEATH(static_cast<void>(failed.value()), "");
  const Result<std::string, Status> value = std::string("x");
  EXPECT_DEATH(static_cast<void>(value.cause()), "");
  EXPECT_DEATH(static_cast<void>(Result<>::done().cause()), "");
}

TEST(Result, ASystemCallsFailureKeepsItsErrno) {
  errno = ENOSPC;
  const SysResult<> failed = sys_call(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.cause().number, ENOSPC);
  EXPECT_EQ(failed.cause().words(), std::strerror(ENOSPC));
  errno = EIO;
  EXPECT_TRUE(sys_call(true).ok()) << "errno left over from before is no failure";

  const SysResult<int> descriptor = fail_errno(EACCES);
  ASSERT_FALSE(descriptor.ok());
  EXPECT_EQ(descriptor.cause(), SystemError{EACCES});
  EXPECT_EQ(SysResult<int>(4).value(), 4);
}

}  // namespace
}  // namespace kivo::base
