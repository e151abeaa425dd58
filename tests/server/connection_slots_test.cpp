// The connections' share of the descriptors: the limits for an open-file
// limit, and which connection is let go, or refused, when room is needed.
#include "server/connection_slots.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vontre {
namespace {

using Clock = ConnectionSlots::Clock;
const Clock::time_point kStart{};

TEST(ConnectionLimits, FromTheOpenFileLimit) {
  struct Case {
    std::optional<std::uint64_t> open_files;
    std::size_t connections;
    std::size_t unauthenticated;
    std::size_t per_address;
  };
  for (const Case& c : {Case{128, 64, 48, 48}, Case{1024, 896, 672, 64}, Case{4096, 3584, 2048, 64},
                        Case{524288, 523264, 2048, 64}, Case{std::nullopt, 15360, 2048, 64}}) {
    SCOPED_TRACE(c.open_files.value_or(0));
    const ConnectionLimits limits = connection_limits_for(c.open_files);
    EXPECT_EQ(limits.connections, c.connections);
    EXPECT_EQ(limits.unauthenticated, c.unauthenticated);
    EXPECT_EQ(limits.per_address, c.per_address);
    EXPECT_EQ(limits.burst, 64);
    EXPECT_EQ(limits.per_second, 32);
  }
}

// Connections taken from named addresses, each noting when it is let go.
class Peers {
 public:
  explicit Peers(ConnectionLimits limits) : slots_(ConnectionSlots::create(limits)) {}

  // A connection of `address` named `name`, when it was not refused.
  bool take(const std::string& address, const std::string& name, Clock::time_point now = kStart) {
    ConnectionSlot slot = slots_->take(address, now);
    if (!slot) return false;
    slot.on_let_go([this, name] { let_go_.push_back(name); });
    EXPECT_TRUE(held_.emplace(name, std::move(slot)).second) << name << " is taken already";
    return true;
  }
  void close(const std::string& name) { held_.erase(name); }
  ConnectionSlot& slot(const std::string& name) { return held_.at(name); }
  // The names let go since the last call.
  std::vector<std::string> let_go() { return std::exchange(let_go_, {}); }
  ConnectionSlots& slots() { return *slots_; }

 private:
  std::shared_ptr<ConnectionSlots> slots_;
  std::map<std::string, ConnectionSlot> held_;
  std::vector<std::string> let_go_;
};

// Appended, not "a" + ...: GCC 12 warns falsely (-Wrestrict) on that form once inlined.
std::string numbered(const std::string& prefix, std::size_t i) { return std::string(prefix).append(std::to_string(i)); }

ConnectionLimits limits(std::size_t connections, std::size_t unauthenticated, std::size_t per_address,
                        double burst = 1000, double per_second = 0) {
  return ConnectionLimits{connections, unauthenticated, per_address, burst, per_second};
}

// An address at its share is refused, letting nothing go; an authenticated
// connection is never let go and no longer counts; a connection let go keeps
// counting until it has closed; at the cap of all connections the newcomer is
// refused and the oldest of the address holding the most goes for the next;
// one let go before its owner named what lets it go is let go as it names it.
TEST(ConnectionSlots, AnAddressAtItsShareIsRefused) {
  Peers peers(limits(5, 3, 3));
  ASSERT_TRUE(peers.take("a", "0"));
  peers.slot("0").authenticated();
  for (const char* name : {"1", "2", "3"}) ASSERT_TRUE(peers.take("a", name));
  EXPECT_FALSE(peers.take("a", "4"));
  EXPECT_TRUE(peers.let_go().empty());
  ASSERT_TRUE(peers.take("b", "b0"));
  EXPECT_EQ(peers.let_go(), std::vector<std::string>{"1"});
  EXPECT_EQ(peers.slots().held(), 5u);
  EXPECT_EQ(peers.slots().unauthenticated(), 4u);
  EXPECT_EQ(peers.slots().closing(), 1u);

  EXPECT_FALSE(peers.take("c", "c0"));
  EXPECT_EQ(peers.let_go(), std::vector<std::string>{"2"});
  peers.close("1");
  peers.close("2");
  EXPECT_EQ(peers.slots().held(), 3u);
  EXPECT_EQ(peers.slots().closing(), 0u);

  Peers fresh(limits(10, 2, 2));
  ConnectionSlot early = fresh.slots().take("a", kStart);
  ConnectionSlot second = fresh.slots().take("a", kStart);
  ASSERT_TRUE(fresh.take("b", "next"));
  bool called = false;
  early.on_let_go([&] { called = true; });
  EXPECT_TRUE(called);
}

// Many addresses at the cap: the one holding the most gives up its oldest
// while it holds at least two more than the newcomer's, so flooders level
// each other down and then are refused, and a phone that holds fewer is
// never let go.
TEST(ConnectionSlots, TheAddressHoldingTheMostMakesRoom) {
  Peers peers(limits(1000, 30, 20));
  // Connections that `address` got of `count` tried.
  const auto take = [&](const std::string& address, int count) {
    int taken = 0;
    for (int i = 0; i < count; ++i) taken += peers.take(address, numbered(address + "-", i)) ? 1 : 0;
    return taken;
  };
  // Closes what was let go, counting those of addresses beginning with `prefix`.
  const auto let_go_of = [&](const std::string& prefix) {
    int count = 0;
    for (const std::string& name : peers.let_go()) {
      EXPECT_FALSE(name.starts_with("phone")) << name;
      if (name.starts_with(prefix)) ++count;
      peers.close(name);
    }
    return count;
  };
  EXPECT_EQ(take("phone", 3), 3);
  EXPECT_EQ(take("flood1", 25), 20);  // its share
  EXPECT_EQ(let_go_of(""), 0);
  // flood2 fills the cap, then takes flood1's room until flood1 holds 14 and
  // flood2 13; then it is refused.
  EXPECT_EQ(take("flood2", 20), 13);
  EXPECT_EQ(let_go_of("flood1-"), 6);
  EXPECT_EQ(take("flood1", 1) + take("flood2", 1), 0);
  // The phone's next connections push out a flooder's, never its own.
  ASSERT_TRUE(peers.take("phone", "phone-3"));
  ASSERT_TRUE(peers.take("phone", "phone-4"));
  EXPECT_EQ(let_go_of("flood"), 2);
  EXPECT_EQ(peers.slots().unauthenticated(), 30u);
}

// New connections of an address come at most a burst at once, then at the
// rate: a newcomer beyond it is refused without letting anything go, other
// addresses are not touched, and closing its connections gives an address
// no fresh burst.
TEST(ConnectionSlots, AnAddressOpensConnectionsOnlySoFast) {
  Peers peers(limits(100, 50, 50, 3, 2));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peers.take("a", numbered("a", i)));
  EXPECT_FALSE(peers.take("a", "over"));
  EXPECT_TRUE(peers.let_go().empty());
  EXPECT_TRUE(peers.take("b", "b0"));
  for (int i = 0; i < 3; ++i) peers.close(numbered("a", i));
  EXPECT_FALSE(peers.take("a", "again", kStart + std::chrono::milliseconds(400)));
  EXPECT_TRUE(peers.take("a", "later", kStart + std::chrono::milliseconds(500)));  // one more at 2 a second
  EXPECT_FALSE(peers.take("a", "sooner", kStart + std::chrono::milliseconds(600)));
  // Idle and recovered after a while: forgotten, a full burst again.
  peers.close("later");
  const auto recovered = kStart + std::chrono::seconds(10);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peers.take("a", numbered("r", i), recovered));
  EXPECT_FALSE(peers.take("a", "r3", recovered));
}

// Connections let go hold their descriptors until they have closed: beyond
// the cap at most kClosingAllowance of them, then newcomers are refused until
// some have closed.
TEST(ConnectionSlots, ConnectionsBeingClosedBoundTheRoom) {
  Peers peers(limits(1000, 100, 100));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(peers.take("a", numbered("a", i)));
  for (std::size_t i = 0; i < kClosingAllowance; ++i) ASSERT_TRUE(peers.take(numbered("n", i), numbered("newcomer", i))) << i;
  EXPECT_EQ(peers.slots().closing(), kClosingAllowance);
  EXPECT_EQ(peers.slots().unauthenticated(), 100 + kClosingAllowance);
  EXPECT_FALSE(peers.take("late", "refused"));
  EXPECT_EQ(peers.let_go().size(), kClosingAllowance);
  peers.close("a0");
  EXPECT_TRUE(peers.take("late", "after a close"));
  EXPECT_EQ(peers.slots().unauthenticated(), 100 + kClosingAllowance);
}

}  // namespace
}  // namespace vontre
