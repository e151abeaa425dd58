/*
 * Tests BroadcastChannel. Each send is delivered in order to every subscribed receiver, and each
 * receiver's callback is called once per send. A receiver that falls behind keeps only the newest
 * retained texts and counts the rest as skipped. Under concurrent senders and short-lived
 * subscribers, every text is either received or counted.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "server/broadcast_channel.h"

namespace vontre {
namespace {

// try_receive yields a pointer-like text, hence the double dereference, and draining stops at the
// first empty result.
std::vector<std::string> drain(BroadcastReceiver& receiver) {
  std::vector<std::string> texts;
  while (auto text = receiver.try_receive()) texts.push_back(**text);
  return texts;
}

TEST(BroadcastChannel, DropsTextsWithoutSubscribersAndDeliversInOrder) {
  auto channel = BroadcastChannel::create();
  // With no receiver subscribed, send returns false and the text is dropped.
  EXPECT_FALSE(channel->send("lost"));
  int notified = 0;
  auto a = channel->subscribe([&] { ++notified; });
  auto b = channel->subscribe([] {});
  EXPECT_TRUE(channel->send("one"));
  EXPECT_TRUE(channel->send("two"));
  // Only a's callback counts, and it is called once per send.
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(drain(*a), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(drain(*b), (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(a->has_pending());
  b.reset();
  EXPECT_EQ(channel->receiver_count(), 1u);
}

TEST(BroadcastChannel, LaggingReceiverResumesWithTheNewestRetained) {
  auto channel = BroadcastChannel::create();
  auto slow = channel->subscribe([] {});
  for (int i = 0; i < 300; ++i) channel->send(std::to_string(i));
  const auto texts = drain(*slow);
  // Of 300 texts only 128 are retained, texts 172 to 299; the other 300 - 128 = 172 are counted as
  // skipped.
  ASSERT_EQ(texts.size(), 128u);
  EXPECT_EQ(texts.front(), "172");
  EXPECT_EQ(texts.back(), "299");
  EXPECT_EQ(slow->skipped(), 172u);
  channel->send("next");
  EXPECT_EQ(drain(*slow), std::vector<std::string>{"next"});
}

TEST(BroadcastChannel, ManyThreadsSendWhileReceiversComeAndGo) {
  auto channel = BroadcastChannel::create();
  auto steady = channel->subscribe([] {});
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) auto transient = channel->subscribe([] {});
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) channel->send("x");
    });
  }
  std::size_t received = 0;
  for (auto& sender : senders) sender.join();
  stop = true;
  churn.join();
  while (steady->try_receive()) ++received;
  // 4 threads each send 2000 texts, and every one of the 8000 is either received or counted as
  // skipped.
  EXPECT_EQ(received + steady->skipped(), 8000u);
}

}  // namespace
}  // namespace vontre
