/*
 * Runs the event loop, its redraw cycle and the channel that carries events between threads,
 * without a real terminal. A fake terminal plays a script of events and keeps the frames flushed
 * to it, while scripted screens count their draws and keys and return a chosen result. The
 * MainLoopTest cases run the program's real screens instead, in a working directory of their own,
 * and tell the screens apart by the picture. The channel tests use plain threads and watch the
 * channel's state before each next step, so their order doesn't depend on timing.
 */
#include "src/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src/event_channel.h"
#include "src/fatal_error.h"
#include "src/screen_about.h"
#include "src/style.h"
#include "tests/support/cell_text.h"
#include "tests/support/temp_working_dir.h"
#include "tests/support/trace_log.h"
#include "tests/unit/fake_terminal_io.h"

namespace {

using testsupport::FakeTerminalIo;

// Long enough that no tick arrives while a test runs, so frames can be
// counted exactly; the loop still ends at once, since the sleep is cut short.
constexpr std::chrono::hours kNoTicks{1};

// A screen whose handler returns a fixed result; it records what it is asked.
class ScriptedScreen final : public vornsim::Screen {
 public:
  // The log is borrowed and must outlive the screen. Given to the fake terminal as well, one log
  // shows the order of calls across both.
  explicit ScriptedScreen(std::int64_t result, std::vector<std::string>* log = nullptr)
      : result_(result), log_(log) {}

  // Leaves the cells untouched, so a frame holds just what the clear put there. The logged size is
  // that of the buffer handed in, which is how a test sees a resize.
  void drawScreen(term::CellBuffer& cells, vornsim::Style /*style*/) override {
    ++draws;
    if (log_ != nullptr) {
      log_->push_back("draw " + std::to_string(cells.width()) + "x" +
                      std::to_string(cells.height()));
    }
  }
  // Ignores which key came: the same result for each one lets a test work out the draws from the
  // number of keys alone.
  std::int64_t handleKeyEvent(term::Event /*event*/) override {
    ++keys;
    return result_;
  }
  void performLayout() override {
    if (log_ != nullptr) {
      log_->push_back("layout");
    }
  }

  int draws = 0;
  int keys = 0;

 private:
  std::int64_t result_;
  std::vector<std::string>* log_;
};

// Counts copied out of runScripted, whose screens and terminal are gone once it returns.
struct LoopOutcome {
  int first_draws = 0;
  int first_keys = 0;
  int second_draws = 0;
  std::size_t frames = 0;
};

// Runs the loop over two scripted screens, the first returning result.
LoopOutcome runScripted(std::vector<term::Event> script, std::int64_t result) {
  FakeTerminalIo io(20, 5, std::move(script));
  ScriptedScreen first(result);
  // A key on the second screen asks for the main screen, index 0 in the list, so a run that
  // switches away comes back on its next key.
  ScriptedScreen second(vornsim::MainScreenIndex);
  vornsim::runEventLoop({&first, &second}, io, vornsim::defaultStyle(), kNoTicks);
  // Checked here for each scripted run: the loop must have woken the reader and left no poll
  // running by the time it returns.
  EXPECT_TRUE(io.woken());
  EXPECT_EQ(io.pollsInFlight(), 0) << "the reader is still polling";
  return LoopOutcome{first.draws, first.keys, second.draws, io.frames().size()};
}

TEST(RedrawCycle, LaysOutClearsToTheBackgroundDrawsAndFlushesInThatOrder) {
  std::vector<std::string> log;
  FakeTerminalIo io(20, 5, {});
  io.call_log = &log;
  ScriptedScreen screen(0, &log);
  vornsim::Style style = vornsim::defaultStyle();
  // A background unlike the default one shows that the clear takes its colour from the style
  // passed in.
  style.default_bg = 42;
  vornsim::layoutAndDrawScreen(screen, style, io);
  // The second pass must log the same four steps again, so nothing in the cycle is done on the
  // first draw only.
  vornsim::layoutAndDrawScreen(screen, style, io);
  const std::vector<std::string> one = {"layout", "clear 0 42", "draw 20x5", "flush"};
  std::vector<std::string> two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(log, two);
  // The scripted screen draws no cells, so this one still shows the cleared blank with background
  // 42.
  EXPECT_EQ(io.frames().back().at(3, 3), (term::Cell{U' ', term::kColorDefault, 42}));
}

TEST(EventLoop, DrawsTheFirstScreenOnceBeforeAnyEventIsRead) {
  FakeTerminalIo io(20, 5, {term::Event::keyPress(term::kKeyCtrlC)});
  ScriptedScreen first(0);
  ScriptedScreen second(0);
  vornsim::runEventLoop({&first, &second}, io, vornsim::defaultStyle(), kNoTicks);
  // The picture is on the terminal before the reader polls for the first time. Ctrl+C then ends
  // the loop without another redraw, which leaves one frame.
  EXPECT_FALSE(io.polledBeforeFirstFlush());
  EXPECT_EQ(first.draws, 1);
  EXPECT_EQ(second.draws, 0);
  EXPECT_EQ(io.frames().size(), 1U);
}

TEST(EventLoop, HandlerResultPicksTheScreenEndsTheLoopOrIsIgnored) {
  struct Case {
    std::int64_t result;
    int first_draws;
    int second_draws;
  };
  // Each script is two typed keys, then Ctrl+C.
  const Case cases[] = {
      {0, 3, 0},   // redrawn at once even though it is already current
      {1, 2, 1},   // the second screen, whose handler brings the first back
      {2, 1, 0},   // ends on the first key
      {3, 1, 0},   // above the list: nothing happens
      {-1, 1, 0},  // negative: nothing happens either
  };
  // With two screens, 0 and 1 pick one and 2, the length of the list, ends the loop. For result 1,
  // the first draw is the first screen's, "a" switches to the second, and "b" goes to the second,
  // which brings the first back: two draws and one, three frames in all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const LoopOutcome run = runScripted({term::Event::character(U'a'), term::Event::character(U'b'),
                                         term::Event::keyPress(term::kKeyCtrlC)},
                                        c.result);
    EXPECT_EQ(run.first_draws, c.first_draws);
    EXPECT_EQ(run.second_draws, c.second_draws);
    EXPECT_EQ(run.frames, static_cast<std::size_t>(c.first_draws + c.second_draws));
    // For 1 the second key goes to the other screen, and for 2 the loop is over before it; with
    // the other results the first screen gets both keys.
    EXPECT_EQ(run.first_keys, c.result == 2 || c.result == 1 ? 1 : 2);
  }
}

TEST(EventLoop, CtrlCAndCtrlZEndWithoutTheHandlerWhateverTheModifier) {
  const term::Event enders[] = {
      term::Event::keyPress(term::kKeyCtrlC),
      term::Event::keyPress(term::kKeyCtrlZ),
      term::Event::keyPress(term::kKeyCtrlC, term::kModCtrl),
      term::Event::keyPress(term::kKeyCtrlZ, term::kModShift | term::kModAlt),
  };
  for (const term::Event& ender : enders) {
    SCOPED_TRACE(testing::Message() << "kind " << int{ender.kind} << " key " << ender.key
                                    << " modifier " << int{ender.modifier});
    // The events after the ender catch a loop that runs on: "a" would reach the handler and be
    // counted, and the closing Ctrl+C would still end the run instead of leaving it to hang.
    const LoopOutcome run = runScripted(
        {ender, term::Event::character(U'a'), term::Event::keyPress(term::kKeyCtrlC)}, 0);
    EXPECT_EQ(run.first_keys, 0);
    EXPECT_EQ(run.frames, 1U) << "no last redraw";
  }
}

// A lost terminal cannot be given back or drawn on, and a reader that can
// no longer read leaves no exit key: each is a fatal error, not a user's
// leaving, and the tasks are joined on the way out.
TEST(EventLoop, HangupAndAFailedReaderAreFatalAndEndWithoutTheHandler) {
  struct Case {
    term::Event ender;
    const char* line;
  };
  const Case cases[] = {
      {term::Event::hangup(), "the terminal hung up"},
      {term::Event::readFailed(EBADF), "cannot read the terminal: Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeTerminalIo io(
        20, 5, {c.ender, term::Event::character(U'a'), term::Event::keyPress(term::kKeyCtrlC)});
    ScriptedScreen first(0);
    ScriptedScreen second(0);
    // Caught by hand rather than with EXPECT_THROW, because the message is compared too and the
    // checks below must run after the throw.
    try {
      vornsim::runEventLoop({&first, &second}, io, vornsim::defaultStyle(), kNoTicks);
      ADD_FAILURE() << "the loop returned";
    } catch (const vornsim::FatalError& e) {
      EXPECT_STREQ(e.what(), c.line);
    }
    // The "a" queued behind the ender must not reach the screen, and the one frame is the draw
    // made before any event was read.
    EXPECT_EQ(first.keys, 0);
    EXPECT_EQ(io.frames().size(), 1U) << "no last redraw";
    EXPECT_EQ(io.pollsInFlight(), 0) << "the reader is still polling";
  }
}

TEST(EventLoop, ErrorAndUnknownEventsChangeNothing) {
  // None of the three events before Ctrl+C may cost a redraw or reach the handler, so just the
  // opening frame remains.
  const LoopOutcome run =
      runScripted({term::Event::error(EIO), term::Event{.kind = 2}, term::Event{.kind = 5},
                   term::Event::keyPress(term::kKeyCtrlC)},
                  0);
  EXPECT_EQ(run.frames, 1U);
  EXPECT_EQ(run.first_keys, 0);
}

TEST(EventLoop, ResizeAndNoneEventsRedrawAtTheTerminalsNewSize) {
  std::vector<std::string> log;
  FakeTerminalIo io(
      20, 5,
      {term::Event::resize(30, 7), term::Event::none(), term::Event::keyPress(term::kKeyCtrlC)});
  ScriptedScreen first(0, &log);
  ScriptedScreen second(0);
  vornsim::runEventLoop({&first, &second}, io, vornsim::defaultStyle(), kNoTicks);
  EXPECT_EQ(first.keys, 0);
  // Three redraws of two entries each: the opening one, one for the resize and one for the none
  // event. The terminal has no log here, so its clears and flushes don't appear.
  EXPECT_EQ(log.size(), 6U);
  EXPECT_EQ(log.at(0), "layout");
  EXPECT_EQ(log.at(1), "draw 20x5");
  // The resize may be seen by the first redraw already: the fake, like a
  // real terminal, changes size as soon as the reader has the event.
  EXPECT_EQ(log.back(), "draw 30x7");
  ASSERT_EQ(io.frames().size(), 3U);
  EXPECT_EQ(io.frames().back().width(), 30);
}

// Ctrl+L is a key like any other to the screen; only the repaint from blank
// is its own, and it comes before the redraw the key leads to.
TEST(EventLoop, CtrlLAsksForARepaintFromBlankBeforeItsRedrawAndNoOtherKeyDoes) {
  std::vector<std::string> log;
  FakeTerminalIo io(20, 5,
                    {term::Event::character(U'l'), term::Event::keyPress(term::kKeyCtrlL),
                     term::Event::keyPress(term::kKeyCtrlC)});
  io.call_log = &log;
  ScriptedScreen first(0, &log);
  ScriptedScreen second(0);
  vornsim::runEventLoop({&first, &second}, io, vornsim::defaultStyle(), kNoTicks);
  const std::vector<std::string> redraw = {"layout", "clear 0 1", "draw 20x5", "flush"};
  // One redraw for the opening, one for the plain "l", then the invalidate and the redraw for
  // Ctrl+L: 4 + 4 + 1 + 4 entries.
  std::vector<std::string> expected = redraw;
  expected.insert(expected.end(), redraw.begin(), redraw.end());
  expected.emplace_back("invalidate");
  expected.insert(expected.end(), redraw.begin(), redraw.end());
  EXPECT_EQ(log, expected);
  // Ctrl+L is handed to the screen as well as asking for the repaint; Ctrl+C is not, so two keys
  // are counted.
  EXPECT_EQ(first.keys, 2);
}

TEST(EventLoop, TicksRedrawWithoutInput) {
  // With no events in the script, redraws after the opening one can come only from ticks.
  FakeTerminalIo io(20, 5, {});
  io.endAfterFlushes(4);
  ScriptedScreen first(0);
  ScriptedScreen second(0);
  vornsim::runEventLoop({&first, &second}, io, vornsim::defaultStyle(),
                        std::chrono::milliseconds(1));
  // A lower bound, since more ticks may draw before the loop has ended.
  EXPECT_GE(first.draws, 4);
  EXPECT_EQ(first.keys, 0);
}

class MainLoopTest : public testing::Test {
 protected:
  // The log is opened by a relative name, so a directory for each test keeps the runs from seeing
  // each other's vornsim_log.
  testsupport::TempWorkingDir dir_;
};

enum class Shown { kMain, kAbout, kOther };

// The exit text on the bottom row marks the About screen and is looked for first; otherwise a box
// corner in the top left cell marks the main screen.
Shown classify(const term::CellBuffer& frame) {
  if (testsupport::rowText(frame, frame.height() - 1).find(vornsim::exit_txt) !=
      std::string::npos) {
    return Shown::kAbout;
  }
  return frame.at(0, 0).ch == U'\u250C' ? Shown::kMain : Shown::kOther;
}

// The screens shown, one entry per run of equal frames: ticks add redraws
// of the same picture at moments a test cannot control.
std::vector<Shown> screensShown(const std::vector<term::CellBuffer>& frames) {
  // Frames main, main, about, main give main, about, main. Only neighbours are merged, so a return
  // to an earlier screen still counts.
  std::vector<Shown> shown;
  for (const term::CellBuffer& frame : frames) {
    const Shown s = classify(frame);
    if (shown.empty() || shown.back() != s) {
      shown.push_back(s);
    }
  }
  return shown;
}

TEST_F(MainLoopTest, HelpKeysOpenAboutAnyKeyReturnsAndEscLeaves) {
  // F1 and "?" each open About, where "x" and then the first Esc merely go back. The second Esc
  // arrives on the main screen and leaves, with "z" still behind it.
  FakeTerminalIo io(80, 24,
                    {term::Event::keyPress(term::kKeyF1), term::Event::character(U'x'),
                     term::Event::character(U'?'), term::Event::keyPress(term::kKeyEsc),
                     term::Event::keyPress(term::kKeyEsc), term::Event::character(U'z')});
  vornsim::mainLoop(io, vornsim::defaultStyle());
  EXPECT_FALSE(io.polledBeforeFirstFlush());
  EXPECT_EQ(
      screensShown(io.frames()),
      (std::vector<Shown>{Shown::kMain, Shown::kAbout, Shown::kMain, Shown::kAbout, Shown::kMain}));
  EXPECT_EQ(io.pollsInFlight(), 0);
  EXPECT_TRUE(testsupport::readLog().starts_with(testsupport::kModelBuildTrace));
}

// On the About screen Ctrl+L is the key back, and the main screen comes
// back whole; a paste is a key there too.
TEST_F(MainLoopTest, CtrlLAndAPasteOnTheAboutScreenReturnToTheMainScreen) {
  std::vector<std::string> log;
  FakeTerminalIo io(80, 24,
                    {term::Event::keyPress(term::kKeyF1), term::Event::keyPress(term::kKeyCtrlL),
                     term::Event::character(U'?'), term::Event::keyPress(term::kKeyPaste),
                     term::Event::keyPress(term::kKeyEsc)});
  io.call_log = &log;
  vornsim::mainLoop(io, vornsim::defaultStyle());
  EXPECT_EQ(
      screensShown(io.frames()),
      (std::vector<Shown>{Shown::kMain, Shown::kAbout, Shown::kMain, Shown::kAbout, Shown::kMain}));
  const auto invalidate = std::find(log.begin(), log.end(), "invalidate");
  ASSERT_NE(invalidate, log.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), "invalidate"), 1);
  ASSERT_NE(invalidate + 1, log.end());
  // The real screens write nothing to this log, so the first entry of the redraw after the
  // invalidate is the terminal's clear, not a layout.
  EXPECT_TRUE((invalidate + 1)->starts_with("clear")) << "no redraw right after";
}

TEST_F(MainLoopTest, AnUnopenableLogAbortsTheFirstPictureBeforeAnyTaskRuns) {
  // A directory under the log's name cannot be opened for writing, so the first draw fails before
  // it reaches a flush.
  std::filesystem::create_directory("vornsim_log");
  FakeTerminalIo io(80, 24, {term::Event::keyPress(term::kKeyCtrlC)});
  EXPECT_THROW(vornsim::mainLoop(io, vornsim::defaultStyle()), vornsim::FatalError);
  EXPECT_TRUE(io.frames().empty());
  EXPECT_FALSE(io.polledBeforeFirstFlush());
}

TEST_F(MainLoopTest, AnAbortWhileTheTasksRunJoinsThemOnTheWayOut) {
  FakeTerminalIo io(80, 24, {term::Event::character(U'a'), term::Event::character(U'b')});
  // The log is usable for the first frame and then swapped for a directory, so the failure comes
  // at a later draw, when the reader is already at work. The script has no exit key: the exception
  // is what ends the loop.
  io.on_flush = [](std::size_t frame) {
    if (frame == 0) {
      std::filesystem::remove("vornsim_log");
      std::filesystem::create_directory("vornsim_log");
    }
  };
  EXPECT_THROW(vornsim::mainLoop(io, vornsim::defaultStyle()), vornsim::FatalError);
  EXPECT_EQ(io.frames().size(), 1U);
  EXPECT_TRUE(io.woken());
  EXPECT_EQ(io.pollsInFlight(), 0);
}

// Spins until the channel shows the blocked call a test needs: the state is
// observed, not waited out.
template <class Condition>
void awaitChannel(Condition condition) {
  // There is no time limit: a state that is not reached hangs the test, so wait only for one the
  // other threads are bound to bring about.
  while (!condition()) {
    std::this_thread::yield();
  }
}

TEST(EventChannel, AWaitingReceiverGetsTheEventEvenIfTheChannelClosesRightAfter) {
  vornsim::EventChannel channel;
  std::optional<term::Event> received;
  std::thread receiver([&] { received = channel.receive(); });
  // Without this wait the send could come first, and the test would take the path of a waiting
  // sender instead.
  awaitChannel([&] { return channel.receiverWaiting(); });
  const bool sent = channel.send(term::Event::keyPress(7));
  // The event was handed over by the send, so closing now must not take it back from a receiver
  // that hasn't yet woken.
  channel.close();
  receiver.join();
  EXPECT_TRUE(sent);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->key, 7);
}

TEST(EventChannel, WaitingSendersAreTakenInArrivalOrderAndOnlyThenReturn) {
  vornsim::EventChannel channel;
  // Plain bools are enough, as each is written by one thread and read only after that thread is
  // joined.
  bool first_sent = false;
  bool second_sent = false;
  std::thread first([&] { first_sent = channel.send(term::Event::keyPress(1)); });
  // The second sender starts only once the first is queued; otherwise the two could queue in
  // either order and the keys below would prove nothing.
  awaitChannel([&] { return channel.sendersWaiting() == 1; });
  std::thread second([&] { second_sent = channel.send(term::Event::keyPress(2)); });
  awaitChannel([&] { return channel.sendersWaiting() == 2; });
  const std::optional<term::Event> one = channel.receive();
  EXPECT_EQ(channel.sendersWaiting(), 1U) << "only the taken sender is released";
  const std::optional<term::Event> two = channel.receive();
  first.join();
  second.join();
  EXPECT_TRUE(first_sent);
  EXPECT_TRUE(second_sent);
  ASSERT_TRUE(one.has_value() && two.has_value());
  EXPECT_EQ(one->key, 1);
  EXPECT_EQ(two->key, 2);
}

TEST(EventChannel, CloseReleasesBlockedSendersAndABlockedReceiverAndEveryLaterCall) {
  {
    vornsim::EventChannel channel;
    // Ints rather than bools: vector<bool> packs its elements into shared bytes, and two threads
    // writing there would race. The -1 stands for a send that has not returned.
    std::vector<int> sent(2, -1);
    std::thread a([&] { sent[0] = channel.send(term::Event::keyPress(1)) ? 1 : 0; });
    std::thread b([&] { sent[1] = channel.send(term::Event::keyPress(2)) ? 1 : 0; });
    awaitChannel([&] { return channel.sendersWaiting() == 2; });
    channel.close();
    a.join();
    b.join();
    EXPECT_EQ(sent, (std::vector<int>{0, 0}));
    // Once closed, the channel refuses at once, with nobody on the other side to end a wait.
    EXPECT_FALSE(channel.send(term::Event::keyPress(3)));
    EXPECT_FALSE(channel.receive().has_value());
  }
  {
    vornsim::EventChannel channel;
    // Starts out holding an event, so the empty value checked below must have come from receive().
    std::optional<term::Event> received = term::Event::keyPress(1);
    std::thread receiver([&] { received = channel.receive(); });
    awaitChannel([&] { return channel.receiverWaiting(); });
    channel.close();
    receiver.join();
    EXPECT_FALSE(received.has_value());
    EXPECT_FALSE(channel.send(term::Event::keyPress(2)));
  }
}

TEST(EventChannel, ManyEventsFromTwoSendersArriveEachInItsOwnOrder) {
  constexpr std::uint16_t kPerSender = 2000;
  // Keys 0 to 1999 and 10000 to 11999 don't overlap, so a key alone tells which thread sent it.
  constexpr std::uint16_t kSecondBase = 10000;
  vornsim::EventChannel channel;
  auto send_all = [&channel](std::uint16_t base) {
    for (std::uint16_t i = 0; i < kPerSender; ++i) {
      // The result is dropped on purpose: a lost event shows up in the comparison at the end.
      static_cast<void>(channel.send(term::Event::keyPress(static_cast<std::uint16_t>(base + i))));
    }
  };
  std::thread first(send_all, std::uint16_t{0});
  std::thread second(send_all, kSecondBase);
  std::vector<std::uint16_t> from_first;
  std::vector<std::uint16_t> from_second;
  // Takes all 4000 events before joining, because a send returns only once its event is taken and
  // the senders could not finish otherwise.
  for (int i = 0; i < 2 * kPerSender; ++i) {
    const std::optional<term::Event> event = channel.receive();
    if (!event) {
      break;
    }
    (event->key < kSecondBase ? from_first : from_second).push_back(event->key);
  }
  first.join();
  second.join();
  std::vector<std::uint16_t> expected_first(kPerSender);
  std::vector<std::uint16_t> expected_second(kPerSender);
  for (std::uint16_t i = 0; i < kPerSender; ++i) {
    expected_first[i] = i;
    expected_second[i] = static_cast<std::uint16_t>(kSecondBase + i);
  }
  // Each sender's keys must arrive complete and in rising order; how the two streams interleave is
  // left open.
  EXPECT_EQ(from_first, expected_first);
  EXPECT_EQ(from_second, expected_second);
}

}  // namespace
