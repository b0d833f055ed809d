#include "src/wakeup.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A deadline whose nanoseconds reach a second is refused by the timed wait,
// which would make every tick near the end of a second come at once.
TEST(Wakeup, DeadlinesCarryWholeSecondsOutOfTheNanoseconds) {
  struct Case {
    timespec now;
    nanoseconds timeout;
    timespec deadline;
  };
  const Case cases[] = {
      {{5, 0}, milliseconds(60), {5, 60'000'000}},
      {{5, 939'999'999}, milliseconds(60), {5, 999'999'999}},
      {{5, 940'000'000}, milliseconds(60), {6, 0}},
      {{5, 999'999'999}, milliseconds(60), {6, 59'999'999}},
      {{5, 500'000'000}, milliseconds(2'600), {8, 100'000'000}},
      {{5, 0}, nanoseconds(0), {5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.now.tv_sec << "s " << c.now.tv_nsec << "ns + " << c.timeout.count() << "ns");
    const timespec got = vornsim::deadlineAfter(c.now, c.timeout);
    EXPECT_EQ(got.tv_sec, c.deadline.tv_sec);
    EXPECT_EQ(got.tv_nsec, c.deadline.tv_nsec);
  }
}

}  // namespace
