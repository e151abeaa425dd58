// Constants shared by both roles of the web app: token and variable rules, limits, timings.

export const TOKEN_LENGTH = 6;
export const TOKEN_PATTERN = /^[A-Z0-9]{6}$/;
export const LAN_TOKEN_STORAGE_KEY = "vontre_lan_token";
export const THEME_STORAGE_KEY = "vontre_desktop_theme";
export const STATUS_POLL_INTERVAL_MS = 3000;
export const VARIABLES_POLL_INTERVAL_MS = 3000;
export const LOGS_PAGE_SIZE = 100;
export const VARIABLE_NAME_MAX_LENGTH = 64;
export const VARIABLE_NAME_PATTERN = /^[A-Z][A-Z0-9_]*$/;
export const VARIABLE_VALUE_MAX_LENGTH = 4096;
export const SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH = 256;
export const SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH = 512;
export const DEFAULT_LAYOUT_ID = "default";
export const MIN_LAYOUT_COLUMNS = 1;
export const MAX_LAYOUT_COLUMNS = 8;
export const MIN_LAYOUT_ROWS = 1;
export const MAX_LAYOUT_ROWS = 8;
export const GRID_TRIGGERS = ["tap", "double_tap", "hold", "release"] as const;
export const HOLD_DELAY_MS = 420;
export const DOUBLE_TAP_WINDOW_MS = 260;
export const MAX_MULTI_ACTION_STEPS = 24;
export const MAX_MULTI_ACTION_DELAY_MS = 60000;
// Characters of a key's label.
export const BUTTON_LABEL_MAX_LENGTH = 32;
// Deepest nesting of an action inside step lists that the program accepts (a button's own
// actions are at depth 0).
export const MAX_ACTION_DEPTH = 6;

// Server base used when the page was not loaded over http(s).
export const FALLBACK_API_BASE = "http://127.0.0.1:3875";

// The product's web site, the url a new open_url action starts with (build setting).
export const PRODUCT_WEBSITE_URL: string = __VONTRE_PRODUCT_URL__;

export const SMART_LAYOUT_SOURCE_VARIABLE_LABEL = {
  focused_application: "CURRENT_FOCUSED_APPLICATION",
  browser_profile_id: "BROWSER_PROFILE_ID",
  browser_profile_name: "BROWSER_PROFILE_NAME",
  browser_tab_title: "CURRENT_BROWSER_TAB_TITLE",
  browser_tab_url: "CURRENT_BROWSER_TAB_URL",
  user_variable: "USER_VARIABLE",
} as const;
