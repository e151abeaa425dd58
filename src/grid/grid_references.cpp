/*
 * Reads and rewrites the grid actions held in layout stores. action_for_trigger picks the action a
 * gesture runs from a button's slots. The Strip walker copies a store and visits every layout and
 * button background URL and every action, including steps nested inside multi actions and
 * switches, at any depth. It replaces whatever its predicates match and records whether anything
 * changed. The two strip functions differ only in the predicates they install, and
 * media_reference_matches, backed by absolute_url_path, decides whether a text names a given media
 * URL path.
 */
#include "grid/grid_references.h"

#include <functional>

#include "support/text.h"

namespace vontre {

namespace ga = grid_action;

GridAction action_for_trigger(const GridButton& button, GridTriggerKind trigger) {
  const auto& i = button.interactions;
  switch (trigger) {
    case GridTriggerKind::tap: return i.on_tap ? *i.on_tap : button.action;
    case GridTriggerKind::double_tap: return i.on_double_tap.value_or(GridAction{});
    case GridTriggerKind::hold: return i.on_hold.value_or(GridAction{});
    case GridTriggerKind::press: return i.on_press.value_or(GridAction{});
    case GridTriggerKind::release: return i.on_release.value_or(GridAction{});
  }
  // Reached only for a trigger value outside the listed enumerators, which yields a
  // default-constructed action.
  return GridAction{};
}

namespace {

// action_matches must be set before run, because action() calls it unchecked; media_matches may
// stay empty. changed starts false and accumulates across the whole run.
struct Strip {
  std::function<bool(const GridAction&)> action_matches;
  std::function<bool(const std::string&)> media_matches;  // empty: styles are kept
  bool changed = false;

  void steps(std::vector<GridActionStep>& list) {
    for (auto& step : list) action(*step.action);
  }

  // A matched action is replaced whole, so the steps of a matched multi action are not visited;
  // only unmatched multi actions and switches are descended into.
  void action(GridAction& a) {
    if (action_matches(a)) {
      a = ga::None{};
      changed = true;
      return;
    }
    if (auto* m = std::get_if<ga::MultiAction>(&a)) {
      steps(m->steps);
    } else if (auto* s = std::get_if<ga::MultiActionSwitch>(&a)) {
      steps(s->on_steps);
      steps(s->off_steps);
    }
  }

  void media(std::string& url) {
    if (media_matches && media_matches(url)) {
      url.clear();
      changed = true;
    }
  }

  // Works on a copy, so the caller's store is untouched; the bool tells the caller whether
  // anything in the copy was replaced.
  std::pair<GridLayoutStore, bool> run(const GridLayoutStore& store) {
    GridLayoutStore copy = store;
    for (auto& saved : copy.layouts) {
      media(saved.layout.style.background_media_url);
      for (auto& button : saved.layout.buttons) {
        media(button.style.background_media_url);
        action(button.action);
        auto& i = button.interactions;
        // The optional slots are visited through pointers so one loop covers all five; unset slots
        // stay unset.
        for (auto* slot : {&i.on_tap, &i.on_double_tap, &i.on_hold, &i.on_press, &i.on_release})
          if (*slot) action(**slot);
      }
    }
    return {std::move(copy), changed};
  }
};

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// The path of an absolute http or https URL (empty when it has none).
std::optional<std::string_view> absolute_url_path(std::string_view url) {
  std::size_t scheme = 0;
  if (starts_with_ascii_ci(url, "http://")) scheme = 7;
  else if (starts_with_ascii_ci(url, "https://")) scheme = 8;
  else return std::nullopt;
  std::string_view rest = url.substr(scheme);
  std::size_t authority_end = rest.find_first_of("/?#");
  if (authority_end == 0) return std::nullopt;  // no host
  if (authority_end == std::string_view::npos || rest[authority_end] != '/') return std::string_view{};
  std::string_view path = rest.substr(authority_end);
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

bool media_reference_matches(std::string_view text, std::string_view url_path) {
  const std::string_view t = trim_white_space(text);
  const std::string_view r = trim_white_space(url_path);
  // Blank inputs never match, so an empty URL never counts as referring to any asset.
  if (t.empty() || r.empty()) return false;
  if (t == r) return true;
  auto path = absolute_url_path(t);
  // The host is not compared: any http or https address whose path equals the trimmed url path
  // counts. An absolute URL with no path never matches, because r is non-empty here.
  return path && *path == r;
}

std::pair<GridLayoutStore, bool> strip_script_references(const GridLayoutStore& store, std::string_view script_id) {
  const std::string_view id = trim_white_space(script_id);
  // A blank id strips nothing and returns an unchanged copy with false.
  if (id.empty()) return {store, false};
  Strip strip;
  strip.action_matches = [id](const GridAction& a) {
    const auto* run = std::get_if<ga::RunScript>(&a);
    return run && trim_white_space(run->script_id) == id;
  };
  return strip.run(store);
}

std::pair<GridLayoutStore, bool> strip_media_references(const GridLayoutStore& store, std::string_view url_path) {
  const std::string_view r = trim_white_space(url_path);
  if (r.empty()) return {store, false};
  Strip strip;
  strip.action_matches = [r](const GridAction& a) {
    const auto* open = std::get_if<ga::OpenUrl>(&a);
    return open && media_reference_matches(open->url, r);
  };
  // Here media_matches is set as well, so matching background media URLs are cleared in addition
  // to open_url actions being neutralised.
  strip.media_matches = [r](const std::string& url) { return media_reference_matches(url, r); };
  return strip.run(store);
}

}  // namespace vontre
