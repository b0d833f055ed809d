#include "term/platform/input_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "term/event.h"
#include "term/platform/self_pipe.h"
#include "tests/support/event_printer.h"
#include "tests/support/random_bytes.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

// Long enough that a reader which should block would have returned by then.
constexpr auto kStillBlocked = 150ms;

// Pipes stand in for the tty: same poll and read, EOF for a hangup, and no
// size (so resizes report the fallback size).
class InputReaderTest : public ::testing::Test {
 protected:
  InputReaderTest() {
    openTty();
    makeReader();
  }

  void openTty() {
    std::array<int, 2> fds{};
    EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
    tty_read_ = term::UniqueFd(fds[0]);
    tty_write_ = term::UniqueFd(fds[1]);
  }

  void makeReader(std::function<void()> on_keyboard_protocol = {},
                  term::InputReader::Wait wait = term::InputReader::systemWait) {
    reader_.emplace(
        term::InputReader::Fds{tty_read_.get(), signal_.readFd()}, term::InputDecoder{}, owed_,
        term::InputReader::ReplyHooks{.keyboard_protocol = std::move(on_keyboard_protocol)},
        std::move(wait));
  }

  // The reader gets one chunk per wait, so each is a read of its own; after
  // the last, the terminal hangs up. Returns every event up to the hangup.
  std::vector<term::Event> readInChunks(std::vector<std::string> chunks) {
    openTty();
    std::size_t next_chunk = 0;
    makeReader({}, [&](std::span<pollfd> fds, int timeout_ms) {
      if (next_chunk < chunks.size()) {
        type(chunks[next_chunk++]);
      } else {
        hangUp();
      }
      return term::InputReader::systemWait(fds, timeout_ms);
    });
    std::vector<term::Event> events = eventsUntilHangup();
    EXPECT_EQ(next_chunk, chunks.size()) << "not every chunk was read";
    return events;
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(::write(tty_write_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void hangUp() { tty_write_ = term::UniqueFd(); }

  int bytesWaiting() const {
    int n = -1;
    ::ioctl(tty_read_.get(), FIONREAD, &n);
    return n;
  }
  // What the tty holds, taken without blocking.
  std::string readWaiting() const {
    std::string got(static_cast<std::size_t>(std::max(bytesWaiting(), 0)), '\0');
    const ssize_t n = ::read(tty_read_.get(), got.data(), got.size());
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return got;
  }

  // Writes on a thread of its own, for input larger than the pipe holds,
  // then hangs up.
  std::thread typeThenHangUp(const std::string& bytes) {
    return std::thread([this, &bytes] {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = ::write(tty_write_.get(), bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
          break;
        }
        sent += static_cast<std::size_t>(n);
      }
      hangUp();
    });
  }

  std::vector<term::Event> eventsUntilHangup() {
    std::vector<term::Event> events;
    for (term::Event e = reader().next(); e.kind != term::kEventHangup; e = reader().next()) {
      events.push_back(e);
    }
    return events;
  }
  term::InputReader& reader() { return *reader_; }

  // Stops the reader and makes its wait return, as a signal would.
  void stopAndNotify() {
    reader().stopReading();
    term::SelfPipe::notify(signal_.writeFd());
  }

  // next() on another thread stays blocked until stopped and notified, then
  // returns none.
  void expectBlocksUntilStopped() {
    std::atomic<bool> returned{false};
    term::Event got;
    std::thread t([&] {
      got = reader().next();
      returned = true;
    });
    std::this_thread::sleep_for(kStillBlocked);
    EXPECT_FALSE(returned) << "next() returned without input or a stop";
    stopAndNotify();
    t.join();
    EXPECT_EQ(got, term::Event::none());
  }

  term::UniqueFd tty_read_;
  term::UniqueFd tty_write_;
  term::SelfPipe signal_;
  term::OwedReply owed_;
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
  term::SelfPipe::notify(signal_.writeFd());
  term::SelfPipe::notify(signal_.writeFd());  // coalesced into one
  type("x");
  const term::Event e = reader().next();
  EXPECT_EQ(e.kind, term::kEventResize);
  EXPECT_EQ(e.width, term::kFallbackWindowSize.width);
  EXPECT_EQ(e.height, term::kFallbackWindowSize.height);
  EXPECT_EQ(reader().next(), term::Event::character(U'x'));
}

// Taken off the terminal, a waiting reader is not woken, and what arrives
// then is left for the next reader (the shell, at the way out).
TEST_F(InputReaderTest, AfterStopReadingWhatArrivesStaysInTheTerminalsQueue) {
  std::atomic<bool> waiting{false};
  makeReader({}, [&](std::span<pollfd> fds, int timeout_ms) {
    waiting = true;
    return term::InputReader::systemWait(fds, timeout_ms);
  });
  std::atomic<bool> returned{false};
  term::Event got = term::Event::character(U'x');
  std::thread t([&] {
    got = reader().next();
    returned = true;
  });
  while (!waiting) {
    std::this_thread::yield();
  }
  reader().stopReading();
  std::this_thread::sleep_for(kStillBlocked);
  EXPECT_FALSE(returned) << "woken, though nothing arrived";
  type("q");
  t.join();
  EXPECT_EQ(got, term::Event::none());
  EXPECT_EQ(reader().next(), term::Event::none());
  char left = 0;
  ASSERT_EQ(::read(tty_read_.get(), &left, 1), 1);
  EXPECT_EQ(left, 'q');
}

// Input typed before the hangup still arrives; the hangup is reported once,
// and then a call blocks (instead of spinning on errors).
TEST_F(InputReaderTest, HangupComesOnceAfterTheLastInputThenBlocks) {
  type("z");
  hangUp();
  EXPECT_EQ(reader().next(), term::Event::character(U'z'));
  EXPECT_EQ(reader().next().kind, term::kEventHangup);

  expectBlocksUntilStopped();
}

// The error is reported, retried once after a pause, and, failing again,
// reported as the end of reading; no later call spins on it.
TEST_F(InputReaderTest, AnErrorThatRepeatsEndsReadingForGood) {
  tty_read_ = term::UniqueFd();  // the reader's fd is now invalid
  EXPECT_EQ(reader().next(), term::Event::error(EBADF));
  EXPECT_EQ(reader().next(), term::Event::readFailed(EBADF));

  expectBlocksUntilStopped();
}

// A large paste goes through the fixed buffer: every byte is consumed and
// the reader reaches the hangup that follows it.
TEST_F(InputReaderTest, AMegabyteOfRandomBytesIsConsumed) {
  constexpr std::size_t kPasteSize = 1 << 20;
  const std::string paste = testsupport::randomBytes(kPasteSize, 42);
  std::thread writer = typeThenHangUp(paste);
  // Counted rather than asserted on, so the test never returns before the
  // writer is joined.
  std::size_t events = 0;
  std::size_t other_events = 0;
  for (const term::Event& e : eventsUntilHangup()) {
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

// The two waits are the reader's own: after a lone Esc it waits 25 ms for
// the rest, inside a begun sequence long enough for a key that a slow link
// split; a form the terminal ends itself needs no wait at all. The stand-in
// wait delivers the rest rest_after_ms into a wait, if the wait lasts that
// long.
TEST_F(InputReaderTest, ALoneEscWaitsBrieflyAndABegunSequenceLongEnoughForASlowLink) {
  struct Case {
    const char* name;
    std::string typed;
    std::string rest;
    int rest_after_ms;
    term::Event expected;
    std::vector<int> timed_waits;
  };
  const term::Event esc = term::Event::keyPress(term::kKeyEsc);
  const term::Event up = term::Event::keyPress(term::kKeyUp);
  const Case cases[] = {
      {"a lone Esc", "\x1B", "", 0, esc, {25}},
      {"a lone Esc, its rest at once", "\x1B", "[A", 0, up, {25}},
      {"a lone Esc, its rest 50 ms late", "\x1B", "[A", 50, esc, {25}},
      {"split after ESC [ by 50 ms", "\x1B[", "A", 50, up, {250}},
      {"split after SS3 by 50 ms", "\x1BO", "P", 50, term::Event::keyPress(term::kKeyF1), {250}},
      {"split in the parameters by 50 ms",
       "\x1B[1;5",
       "C",
       50,
       term::Event::keyPress(term::kKeyRight, term::kModCtrl),
       {250}},
      {"split in a character by 50 ms",
       "\xE2\x94",
       "\x8C",
       50,
       term::Event::character(U'\u250C'),
       {250}},
      {"a begun sequence that never ends",
       "\x1B[",
       "",
       0,
       term::Event::character('[', term::kModAlt),
       {250}},
      {"extended esc", "\x1B[27u", "", 0, esc, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> timed_waits;
    bool rest_typed = false;
    makeReader({}, [&](std::span<pollfd> fds, int timeout_ms) {
      if (timeout_ms < 0) {
        return term::InputReader::systemWait(fds, timeout_ms);
      }
      timed_waits.push_back(timeout_ms);
      if (c.rest.empty() || rest_typed || timeout_ms < c.rest_after_ms) {
        return 0;  // the time ran out
      }
      rest_typed = true;
      type(c.rest);
      return term::InputReader::systemWait(fds, 0);
    });
    type(c.typed);
    EXPECT_EQ(reader().next(), c.expected);
    EXPECT_EQ(timed_waits, c.timed_waits);
  }
}

TEST_F(InputReaderTest, APasteIsOneKeyWhateverItHoldsAndWhereverTheReadsSplitIt) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"text", "hello world"},
      {"exit keys and sequences", "\x1B\x03\x1A\x1B[A\x1B[27u\x1B[99;5u"},
      {"a nested start", "a\x1B[200~b"},
      {"almost an end", "\x1B[201x\x1B[20"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = "\x1B[200~" + c.content + "\x1B[201~x";
    const std::vector<term::Event> expected = {term::Event::keyPress(term::kKeyPaste),
                                               term::Event::character('x')};
    EXPECT_EQ(readInChunks({input}), expected);
    for (std::size_t split = 1; split < input.size(); ++split) {
      EXPECT_EQ(readInChunks({input.substr(0, split), input.substr(split)}), expected)
          << "split at " << split;
    }
  }
}

// The content is skipped as it arrives, through the fixed buffer; the key
// typed after it is the next event.
TEST_F(InputReaderTest, AMegabytePasteOfRandomBytesIsOneKeyAndCtrlCFollows) {
  constexpr std::size_t kPasteSize = 1 << 20;
  const std::string content = testsupport::randomBytes(kPasteSize, 7);
  ASSERT_EQ(content.find("\x1B[201~"), std::string::npos);
  ASSERT_NE(content.find('\x03'), std::string::npos);
  const std::string input = "\x1B[200~" + content + "\x1B[201~\x03";
  std::thread writer = typeThenHangUp(input);
  const std::vector<term::Event> events = eventsUntilHangup();
  writer.join();
  EXPECT_EQ(events, (std::vector<term::Event>{term::Event::keyPress(term::kKeyPaste),
                                              term::Event::keyPress(term::kKeyCtrlC)}));
}

// The terminal died mid-paste: what came is no key, and the hangup ends it.
TEST_F(InputReaderTest, APasteThatNeverEndsEndsWithTheHangup) {
  EXPECT_EQ(readInChunks({"\x1B[200~abc\x03", "\x1B[20"}), std::vector<term::Event>{});
}

// The keyboard-protocol reply counts only before the DA1 reply, and once.
TEST_F(InputReaderTest, AKeyboardFlagsReplyBeforeTheFirstDa1ReplyCallsBackOnce) {
  struct Case {
    const char* name;
    std::string replies;
    int calls;
  };
  const Case cases[] = {
      {"flags then da1", "\x1B[?1u\x1B[?62;22c", 1},
      {"flags twice", "\x1B[?1u\x1B[?1u\x1B[?62c\x1B[?1u", 1},
      {"da1 only", "\x1B[?62;22c", 0},
      {"da1 then a late flags reply", "\x1B[?62;22c\x1B[?1u", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    makeReader([&calls] { ++calls; });
    type(c.replies + "x");
    EXPECT_EQ(reader().next(), term::Event::character('x')) << "a reply became an event";
    EXPECT_EQ(calls, c.calls);
  }
}

// While DA1's answer is owed, the reader and a way out read the tty between
// them, wherever the answer is split: the way out drops the rest of it, and
// every byte after its end stays for the shell. The reader gets the key typed
// before, and reads nothing once the way out has taken over.
TEST_F(InputReaderTest, AWayOutDropsTheOwedAnswerWhereverTheReaderLeftItAndNothingAfter) {
  const std::string before_answer = "a";
  const std::string answer = "\x1B[?0u\x1B[?62;22c";
  const std::string after_answer = "xyz";
  const std::string input = before_answer + answer;
  // Up to the answer's last byte: once the reader has that, nothing is owed.
  for (std::size_t split = 0; split < input.size(); ++split) {
    SCOPED_TRACE("the reader gets " + std::to_string(split) + " bytes");
    openTty();
    makeReader();
    owed_.queriesSent();
    type(input.substr(0, split));
    std::vector<term::Event> events;
    std::thread reader_thread([&] {
      for (term::Event e = reader().next(); e != term::Event::none(); e = reader().next()) {
        events.push_back(e);
      }
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return bytesWaiting() == 0; }));

    std::thread way_out([&] { owed_.drop(tty_read_.get()); });
    EXPECT_TRUE(testsupport::waitUntil([&] { return owed_.takenByWayOut(); }));
    type(input.substr(split) + after_answer);
    way_out.join();
    EXPECT_EQ(readWaiting(), after_answer);
    stopAndNotify();
    reader_thread.join();
    term::SelfPipe::drain(signal_.readFd());  // for the next case's reader
    // Its part may end in the answer's ESC, which the lone-Esc wait takes
    // for the key.
    ASSERT_EQ(events.empty(), split == 0);
    if (split > 0) {
      EXPECT_EQ(events.front(), term::Event::character(U'a'));
    }
  }
}

}  // namespace
