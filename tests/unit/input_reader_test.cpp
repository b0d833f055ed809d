#include "term/input_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "term/event.h"
#include "term/self_pipe.h"

namespace {

using namespace std::chrono_literals;

// Long enough that a reader which should block would have returned by then.
constexpr auto kStillBlocked = 150ms;

// Pipes stand in for the tty: same poll and read, EOF for a hangup, and no
// size (so resizes report the fallback size).
class InputReaderTest : public ::testing::Test {
 protected:
  InputReaderTest() {
    std::array<int, 2> fds{};
    EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
    tty_read_ = term::UniqueFd(fds[0]);
    tty_write_ = term::UniqueFd(fds[1]);
    reader_.emplace(
        term::InputReader::Fds{tty_read_.get(), signal_.readFd(), wake_.readFd(), wake_.writeFd()},
        term::InputDecoder{});
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(::write(tty_write_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void hangUp() { tty_write_ = term::UniqueFd(); }
  term::InputReader& reader() { return *reader_; }

  // next() on another thread stays blocked until wake(), then returns none.
  void expectBlocksUntilWoken() {
    std::atomic<bool> returned{false};
    term::Event got;
    std::thread t([&] {
      got = reader().next();
      returned = true;
    });
    std::this_thread::sleep_for(kStillBlocked);
    EXPECT_FALSE(returned) << "next() returned without input or wake()";
    reader().wake();
    t.join();
    EXPECT_EQ(got, term::Event::none());
  }

  term::UniqueFd tty_read_;
  term::UniqueFd tty_write_;
  term::SelfPipe signal_;
  term::SelfPipe wake_;
  std::optional<term::InputReader> reader_;
};

TEST_F(InputReaderTest, ReturnsOneEventPerCallAndResolvesALoneEscAfterTheWait) {
  type("ab\x1b[A\x1b");
  EXPECT_EQ(reader().next(), term::Event::character(U'a'));
  EXPECT_EQ(reader().next(), term::Event::character(U'b'));
  EXPECT_EQ(reader().next(), term::Event::keyPress(term::kKeyUp));
  // Nothing follows the Esc, so after the wait it is the Esc key itself.
  EXPECT_EQ(reader().next(), term::Event::keyPress(term::kKeyEsc));
}

TEST_F(InputReaderTest, ASignalNotificationBecomesAResizeWithTheTerminalsSize) {
  signal_.notify();
  signal_.notify();  // coalesced into one
  type("x");
  const term::Event e = reader().next();
  EXPECT_EQ(e.kind, term::kEventResize);
  EXPECT_EQ(e.width, term::kFallbackWindowSize.width);
  EXPECT_EQ(e.height, term::kFallbackWindowSize.height);
  EXPECT_EQ(reader().next(), term::Event::character(U'x'));
}

TEST_F(InputReaderTest, WakeIsStickyAndWinsOverPendingInput) {
  type("abc");
  EXPECT_EQ(reader().next(), term::Event::character(U'a'));
  reader().wake();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reader().next(), term::Event::none());
  }
}

TEST_F(InputReaderTest, WakeEndsABlockedCallFromAnotherThread) {
  expectBlocksUntilWoken();
}

// Input typed before the hangup still arrives; the hangup is reported once,
// and then a call blocks (instead of spinning on errors) until wake().
TEST_F(InputReaderTest, HangupComesOnceAfterTheLastInputThenBlocksUntilWake) {
  type("z");
  hangUp();
  EXPECT_EQ(reader().next(), term::Event::character(U'z'));
  EXPECT_EQ(reader().next().kind, term::kEventHangup);

  expectBlocksUntilWoken();
}

TEST_F(InputReaderTest, ALastingErrorIsReportedOnceAndNotSpunOn) {
  tty_read_ = term::UniqueFd();  // the reader's fd is now invalid
  const term::Event first = reader().next();
  EXPECT_EQ(first.kind, term::kEventError);
  EXPECT_EQ(first.err, EBADF);

  expectBlocksUntilWoken();
}

// A large paste goes through the fixed buffer: every byte is consumed and
// the reader reaches the hangup that follows it.
TEST_F(InputReaderTest, AMegabyteOfRandomBytesIsConsumed) {
  constexpr std::size_t kPasteSize = 1 << 20;
  std::vector<char> paste(kPasteSize);
  std::mt19937 random(42);
  std::uniform_int_distribution<int> byte(0, 255);
  for (char& c : paste) {
    c = static_cast<char>(byte(random));
  }
  std::thread writer([&] {
    std::size_t sent = 0;
    while (sent < paste.size()) {
      const ssize_t n = ::write(tty_write_.get(), paste.data() + sent, paste.size() - sent);
      if (n <= 0) {
        break;
      }
      sent += static_cast<std::size_t>(n);
    }
    hangUp();
  });
  // Counted rather than asserted on, so the test never returns before the
  // writer is joined.
  std::size_t events = 0;
  std::size_t other_events = 0;
  for (term::Event e = reader().next(); e.kind != term::kEventHangup; e = reader().next()) {
    if (e.kind == term::kEventKey) {
      ++events;
    } else {
      ++other_events;
    }
  }
  writer.join();
  EXPECT_EQ(other_events, 0u);
  EXPECT_GT(events, 0u);
  EXPECT_LE(events, kPasteSize);
}

}  // namespace
