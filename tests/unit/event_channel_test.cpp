/*
 * Tests a channel in which send blocks until a receiver takes the event and receive blocks until
 * there is one. Threads are brought into a blocked call one at a time, with a probe that reads the
 * channel's own state under its mutex, so the order of arrival is known before the next step runs.
 * A last test drops that control and lets two senders race.
 */
#include "src/event_channel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vornsim {

// Who is blocked in the channel right now, so a test reaches a blocked call
// without guessing at timing.
class EventChannelProbe {
 public:
  explicit EventChannelProbe(EventChannel& channel) : channel_(channel) {}

  // Blocked senders form a linked list that other threads change, so the whole walk is done under
  // the channel's mutex.
  std::size_t sendersWaiting() const {
    const std::lock_guard lock(channel_.mutex_);
    std::size_t waiting = 0;
    for (const EventChannel::WaitingSender* s = channel_.first_sender_; s != nullptr; s = s->next) {
      ++waiting;
    }
    return waiting;
  }

  bool receiverWaiting() const {
    const std::lock_guard lock(channel_.mutex_);
    return channel_.receiver_waiting_;
  }

 private:
  // Not const, so that the const methods can still lock the channel's mutex. The channel must
  // outlive the probe.
  EventChannel& channel_;
};

}  // namespace vornsim

namespace {

using vornsim::EventChannel;
using vornsim::EventChannelProbe;

// Spins until the channel shows the blocked call a test needs: the state is
// observed, not waited out.
template <class Condition>
void awaitChannel(Condition condition) {
  // There is no time limit, so wait only for a state that is bound to come. The probe's lock is
  // released between polls, which lets the other threads get on.
  while (!condition()) {
    std::this_thread::yield();
  }
}

TEST(EventChannel, AWaitingReceiverIsHandedTheEventAndTheSendReturnsAtOnce) {
  EventChannel channel;
  const EventChannelProbe probe(channel);
  term::Event received{};
  std::thread receiver([&] { received = channel.receive(); });
  awaitChannel([&] { return probe.receiverWaiting(); });
  channel.send(term::Event::keyPress(7));
  // The join also makes it safe to read received, which the other thread wrote.
  receiver.join();
  EXPECT_EQ(received.key, 7);
}

TEST(EventChannel, WaitingSendersAreTakenInArrivalOrderAndOnlyThenReturn) {
  EventChannel channel;
  const EventChannelProbe probe(channel);
  std::thread first([&] { channel.send(term::Event::keyPress(1)); });
  // The second sender starts only once the first is queued, which fixes their order.
  awaitChannel([&] { return probe.sendersWaiting() == 1; });
  std::thread second([&] { channel.send(term::Event::keyPress(2)); });
  awaitChannel([&] { return probe.sendersWaiting() == 2; });
  const term::Event one = channel.receive();
  // EXPECT, not ASSERT: returning here would destroy threads not yet joined, which ends the
  // program.
  EXPECT_EQ(probe.sendersWaiting(), 1U) << "only the taken sender is released";
  const term::Event two = channel.receive();
  first.join();
  second.join();
  EXPECT_EQ(one.key, 1);
  EXPECT_EQ(two.key, 2);
}

// Keys 0 to 1999 come from the first sender and 10000 to 11999 from the second, so a key alone
// tells who sent it.
TEST(EventChannel, ManyEventsFromTwoSendersArriveEachInItsOwnOrder) {
  constexpr std::uint16_t kPerSender = 2000;
  constexpr std::uint16_t kSecondBase = 10000;
  EventChannel channel;
  auto send_all = [&channel](std::uint16_t base) {
    for (std::uint16_t i = 0; i < kPerSender; ++i) {
      channel.send(term::Event::keyPress(static_cast<std::uint16_t>(base + i)));
    }
  };
  std::thread first(send_all, std::uint16_t{0});
  std::thread second(send_all, kSecondBase);
  std::vector<std::uint16_t> from_first;
  std::vector<std::uint16_t> from_second;
  // Exactly as many receives as sends: one fewer would leave a sender blocked and its join
  // waiting, one more would block here.
  for (int i = 0; i < 2 * kPerSender; ++i) {
    const term::Event event = channel.receive();
    (event.key < kSecondBase ? from_first : from_second).push_back(event.key);
  }
  first.join();
  second.join();
  std::vector<std::uint16_t> expected_first(kPerSender);
  std::vector<std::uint16_t> expected_second(kPerSender);
  for (std::uint16_t i = 0; i < kPerSender; ++i) {
    expected_first[i] = i;
    expected_second[i] = static_cast<std::uint16_t>(kSecondBase + i);
  }
  // Equal lists mean nothing was lost, repeated or reordered within a sender. How the two
  // interleave is left open.
  EXPECT_EQ(from_first, expected_first);
  EXPECT_EQ(from_second, expected_second);
}

}  // namespace
