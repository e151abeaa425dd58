// The foreground window on Linux through X11/EWMH: _NET_ACTIVE_WINDOW of the root
// window, the owner's pid from _NET_WM_PID and its executable from /proc/PID/exe,
// the title from _NET_WM_NAME (UTF8_STRING) or WM_NAME. Each probe opens its own
// connection and closes it before returning, so concurrent probes share nothing.
// X protocol errors on a probe's connection (a window that vanished meanwhile) are
// swallowed by an error handler that passes every other connection's errors on to
// the handler installed before it (GTK's, for instance).
#include "platform/linux/x11_foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace vontre::platform {
namespace {

thread_local Display* probing_display = nullptr;
XErrorHandler previous_handler = nullptr;

int probe_error_handler(Display* display, XErrorEvent* event) {
  if (display == probing_display) return 0;
  return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { previous_handler = XSetErrorHandler(probe_error_handler); });
}

// One property of `window`; empty when absent or of another type/format.
std::string read_property(Display* display, Window window, Atom property, Atom type, int format) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  int rc = XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actual_type, &actual_format,
                              &count, &remaining, &data);
  std::string value;
  if (rc == Success && data != nullptr && actual_type == type && actual_format == format) {
    // Format 32 items are longs in Xlib's memory, whatever their wire size.
    std::size_t item = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    value.assign(reinterpret_cast<const char*>(data), count * item);
  }
  if (data != nullptr) XFree(data);
  return value;
}

std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom property, Atom type) {
  std::string raw = read_property(display, window, property, type, 32);
  if (raw.size() < sizeof(long)) return std::nullopt;
  unsigned long value = 0;
  std::memcpy(&value, raw.data(), sizeof value);
  return value;
}

std::optional<std::string> executable_of(unsigned long pid) {
  if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return std::nullopt;
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  std::string name = target.filename().string();
  // The kernel marks an executable replaced or removed since start.
  constexpr std::string_view deleted = " (deleted)";
  if (name.size() > deleted.size() && name.ends_with(deleted)) name.resize(name.size() - deleted.size());
  if (name.empty()) return std::nullopt;
  return name;
}

// A window of a client on another machine carries a pid of that machine.
bool is_local_client(Display* display, Window window) {
  Atom machine_atom = XInternAtom(display, "WM_CLIENT_MACHINE", False);
  std::string machine = read_property(display, window, machine_atom, XA_STRING, 8);
  if (machine.empty()) return true;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return true;
  return machine.c_str() == std::string_view(host);
}

std::optional<std::string> title_of(Display* display, Window window) {
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string title = read_property(display, window, net_wm_name, utf8, 8);
  if (title.empty()) {
    XTextProperty text{};
    if (XGetWMName(display, window, &text) != 0 && text.value != nullptr) {
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
        if (count > 0 && list[0] != nullptr) title = list[0];
        XFreeStringList(list);
      }
      XFree(text.value);
    }
  }
  if (title.empty()) return std::nullopt;
  return title;
}

class Connection {
 public:
  explicit Connection(const char* name) : display_(XOpenDisplay(name)) { probing_display = display_; }
  ~Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
    probing_display = nullptr;
  }
  Display* get() const { return display_; }

 private:
  Display* display_;
};

}  // namespace

ForegroundWindow probe_foreground_window_on(const char* display_name) {
  install_error_handler();
  Connection connection(display_name);
  Display* display = connection.get();
  if (display == nullptr) return {};
  Window root = DefaultRootWindow(display);
  Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  auto active = read_cardinal(display, root, active_atom, XA_WINDOW);
  if (!active || *active == None) return {};
  Window window = static_cast<Window>(*active);
  ForegroundWindow result;
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  if (is_local_client(display, window)) {
    if (auto pid = read_cardinal(display, window, pid_atom, XA_CARDINAL)) result.executable_name = executable_of(*pid);
  }
  result.title = title_of(display, window);
  return result;
}

ForegroundWindow probe_foreground_window() { return probe_foreground_window_on(nullptr); }

}  // namespace vontre::platform
