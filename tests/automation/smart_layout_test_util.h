// Small builders shared by the smart-layout tests.
#pragma once

#include <string>
#include <vector>

#include "automation/smart_layout_config.h"

namespace vontre::test {

inline SmartLayoutRule rule(std::string id, std::string matcher, std::string layout_id) {
  SmartLayoutRule r;
  r.id = std::move(id);
  r.app_matcher = std::move(matcher);
  r.layout_id = std::move(layout_id);
  return r;
}

// "<prefix><n>" (appending avoids a false -Wrestrict of g++ 12 on "x" + std::string).
inline std::string numbered(std::string prefix, int n) {
  prefix += std::to_string(n);
  return prefix;
}

// Rules r0..r<count-1> for layouts l0..l<count-1>.
inline std::vector<SmartLayoutRule> numbered_rules(int count) {
  std::vector<SmartLayoutRule> rules;
  for (int i = 0; i < count; ++i) rules.push_back(rule(numbered("r", i), "x", numbered("l", i)));
  return rules;
}

// A store whose saved layouts have these ids (layout content is irrelevant here).
inline GridLayoutStore store_with_ids(const std::vector<std::string>& ids) {
  GridLayoutStore store;
  store.version = 1;
  for (const auto& id : ids) {
    SavedGridLayout saved;
    saved.id = id;
    saved.name = id;
    store.layouts.push_back(std::move(saved));
  }
  if (!ids.empty()) store.active_layout_id = ids.front();
  return store;
}

}  // namespace vontre::test
