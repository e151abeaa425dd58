// The connections' share of the descriptors: the limits for an open-file
// limit, and which connection is let go when room is needed.
#include "server/connection_slots.h"

#include <vector>

#include <gtest/gtest.h>

namespace vontre {
namespace {

TEST(ConnectionLimits, FromTheOpenFileLimit) {
  struct Case {
    std::optional<std::uint64_t> open_files;
    std::size_t connections;
    std::size_t unauthenticated;
  };
  for (const Case& c : {Case{128, 64, 48}, Case{1024, 896, 672}, Case{4096, 3584, 2048},
                        Case{524288, 523264, 2048}, Case{std::nullopt, 15360, 2048}}) {
    SCOPED_TRACE(c.open_files.value_or(0));
    const ConnectionLimits limits = connection_limits_for(c.open_files);
    EXPECT_EQ(limits.connections, c.connections);
    EXPECT_EQ(limits.unauthenticated, c.unauthenticated);
  }
}

// At the cap of unauthenticated connections the oldest of them is let go,
// never an authenticated one; one let go before it named what lets it go is
// let go as it names it; at the cap of all connections a newcomer is refused.
TEST(ConnectionSlots, TheOldestUnauthenticatedConnectionMakesRoom) {
  auto slots = ConnectionSlots::create(ConnectionLimits{5, 3});
  std::vector<int> let_go;
  std::vector<ConnectionSlot> held;
  const auto take = [&](int id) {
    held.push_back(slots->take());
    EXPECT_TRUE(held.back()) << id;
    held.back().on_let_go([&let_go, id] { let_go.push_back(id); });
  };
  take(0);
  held[0].authenticated();
  take(1);
  take(2);
  take(3);
  EXPECT_TRUE(let_go.empty());
  take(4);  // three unauthenticated already: 1 goes
  EXPECT_EQ(let_go, std::vector<int>{1});
  EXPECT_EQ(slots->held(), 5u);  // 1 still holds its descriptor until it has closed
  EXPECT_EQ(slots->unauthenticated(), 3u);

  // Every slot held: the newcomer is refused and 2 goes, to make room for the next.
  EXPECT_FALSE(slots->take());
  EXPECT_EQ(let_go, (std::vector<int>{1, 2}));
  held[1] = ConnectionSlot();
  held[2] = ConnectionSlot();
  EXPECT_EQ(slots->held(), 3u);

  // 3 is let go before it names what lets it go: it is let go as it names it.
  held.push_back(slots->take());  // 3 and 4 wait, with 5 (no let-go yet) the third
  ConnectionSlot early = slots->take();  // 3 goes
  EXPECT_EQ(let_go, (std::vector<int>{1, 2, 3}));
  held[3].on_let_go([&let_go] { let_go.push_back(30); });
  EXPECT_EQ(let_go, (std::vector<int>{1, 2, 3, 30}));
  held.clear();
  early = ConnectionSlot();
  EXPECT_EQ(slots->held(), 0u);
  EXPECT_EQ(slots->unauthenticated(), 0u);
}

}  // namespace
}  // namespace vontre
