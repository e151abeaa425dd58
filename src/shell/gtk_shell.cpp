// The GTK 3 / WebKitGTK backend: the one window "main", its pages served from
// the embedded assets under the "vontre" URI scheme, the command bridge
// injected into those pages only, the page reloaded when its web process ends,
// the page's pending edits stored before the program ends, and the event loop
// on the main thread.
#include "shell/backends.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <utility>

#ifndef VONTRE_BRIDGE_OBJECT
#define VONTRE_BRIDGE_OBJECT "__VONTRE_SHELL__"
#endif
#ifndef VONTRE_INTERNALS_OBJECT
#define VONTRE_INTERNALS_OBJECT "__VONTRE_SHELL_INTERNALS__"
#endif
#ifndef VONTRE_EXIT_FLUSH_FUNCTION
#define VONTRE_EXIT_FLUSH_FUNCTION "__VONTRE_FLUSH_BEFORE_EXIT__"
#endif

namespace vontre::shell {
namespace {

constexpr const char* scheme = "vontre";
constexpr const char* origin = "vontre://localhost";
constexpr const char* message_handler = "vontreShell";

// A web process that ends this often within this time is not started again.
struct CrashLoop {
  std::size_t ends;
  std::chrono::seconds within;
};
constexpr CrashLoop web_process_crash_loop{3, std::chrono::seconds(30)};

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated";
  }
  return "ended";
}

// The page's store of its pending edits, called as an async function: it awaits the promise
// that the page's function returns (true when everything is stored). The argument says why:
// "close" (the window is being closed: the page asks the user about edits it cannot store) or
// "stop" (the program stops).
std::string exit_flush_script(PageExitReason reason) {
  const char* why = reason == PageExitReason::window_closed ? "close" : "stop";
  return std::string("const flush = window[\"") + VONTRE_EXIT_FLUSH_FUNCTION +
         "\"]; return typeof flush === \"function\" ? await flush(\"" + why + "\") : null;";
}

PageFlushOutcome flush_outcome(JSCValue* answer) {
  if (answer == nullptr || !jsc_value_is_boolean(answer)) return PageFlushOutcome::no_answer;
  return jsc_value_to_boolean(answer) ? PageFlushOutcome::stored : PageFlushOutcome::not_stored;
}

bool is_local_uri(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  return text.starts_with("vontre://localhost/") || text == "vontre://localhost";
}

// A string value's text as UTF-8, read with its length so that a NUL inside it stays part of
// it. The conversion stops at a lone surrogate; the rest that it leaves out is kept as one byte
// that is not UTF-8, so the text is never mistaken for the shorter one before it.
std::string string_value(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text = data == nullptr ? std::string() : std::string(data, size);
  g_bytes_unref(bytes);

  JSCValue* length = jsc_value_object_get_property(value, "length");
  const double units = jsc_value_to_double(length);  // UTF-16 code units of the string
  g_object_unref(length);
  std::size_t converted = 0;  // and of the text it became
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++converted;  // each character, one unit
    if (c >= 0xF0) ++converted;           // two for one outside the BMP
  }
  if (static_cast<double>(converted) != units) text += '\xff';
  return text;
}

// The page side of the bridge. Its invoke resolves with the parsed JSON answer
// and rejects with the plain error text; the internals' invokeText takes the
// argument text as it is and resolves with the answer's JSON text.
std::string bridge_script() {
  std::string script = R"JS((() => {
  if (!location.href.startsWith("vontre://localhost/")) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const channels = new Map();
  let nextChannel = 1;
  const reason = (e) => (typeof e === "string" ? e : String((e && e.message) || e));
  const call = (cmd, text, read) =>
    new Promise((resolve, reject) => {
      let reply;
      try {
        reply = post([String(cmd), text()]);
      } catch (e) {
        reject(reason(e));
        return;
      }
      reply.then(
        (answer) => {
          if (answer[0]) {
            try { resolve(read(answer[1])); } catch (e) { reject(reason(e)); }
          } else {
            reject(answer[1]);
          }
        },
        (e) => reject(reason(e)));
    });
  const invoke = (cmd, args) =>
    call(cmd, () => JSON.stringify(args === undefined || args === null ? {} : args), JSON.parse);
  const invokeText = (cmd, argsText) => call(cmd, () => String(argsText), (text) => text);
  const internals = Object.freeze({
    invoke,
    invokeText,
    createChannel(onMessage) { const id = nextChannel++; channels.set(id, onMessage); return id; },
    removeChannel(id) { channels.delete(id); },
    deliver(id, message) { const f = channels.get(id); if (f) f(message); },
    metadata: Object.freeze({ windowLabel: "main", webviewLabel: "main" }),
  });
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "@INTERNALS@", fixed(internals));
  Object.defineProperty(window, "@BRIDGE@", fixed(Object.freeze({ invoke })));
})();)JS";
  auto replace = [&](std::string_view from, std::string_view to) {
    for (std::size_t at; (at = script.find(from)) != std::string::npos;) script.replace(at, from.size(), to);
  };
  replace("@HANDLER@", message_handler);
  replace("@INTERNALS@", VONTRE_INTERNALS_OBJECT);
  replace("@BRIDGE@", VONTRE_BRIDGE_OBJECT);
  return script;
}

class GtkApplication final : public ShellApplication {
 public:
  explicit GtkApplication(std::unique_ptr<ShellApp> app) : app_(std::move(app)) {}

  ~GtkApplication() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  ShellResult<void> create_window() {
    const WindowConfig& config = app_->context().windows.at(0);
    const bool automation = automation_requested();

    context_ = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context_, scheme, &GtkApplication::serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    if (automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkApplication::on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script();
    const char* allow[] = {"vontre://localhost/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + message_handler).c_str(),
                     G_CALLBACK(&GtkApplication::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler, nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config.javascript_enabled);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content, "settings", settings, "is-controlled-by-automation",
                                         automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkApplication::on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkApplication::on_web_process_terminated), this);
    // window.close() and WebDriver's Close Window: closed as the window's close button does.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       static_cast<GtkApplication*>(self)->close_after_flush();
                     }),
                     this);
#ifdef NDEBUG
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean {
                       // No "Inspect Element" or reload entries in release builds.
                       webkit_context_menu_remove_all(menu);
                       return TRUE;
                     }),
                     nullptr);
#endif

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), config.decorations);
    if (config.min_width || config.min_height || config.max_width || config.max_height) {
      GdkGeometry hints{};
      int mask = 0;
      if (config.min_width || config.min_height) {
        hints.min_width = config.min_width.value_or(0);
        hints.min_height = config.min_height.value_or(0);
        mask |= GDK_HINT_MIN_SIZE;
      }
      if (config.max_width || config.max_height) {
        hints.max_width = config.max_width.value_or(G_MAXINT);
        hints.max_height = config.max_height.value_or(G_MAXINT);
        mask |= GDK_HINT_MAX_SIZE;
      }
      gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    const WindowIcon& icon = app_->context().default_window_icon;
    if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 && icon.width > 0) {
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                   static_cast<int>(icon.width * 4), nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
      g_object_unref(pixbuf);
    }
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<GtkApplication*>(self)->close_after_flush();
                       return TRUE;  // the window goes once the page has stored its edits
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkApplication*>(self)->window_ = nullptr;
                       gtk_main_quit();
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    start_url_ = std::string(origin) + "/" + config.url;
    webkit_web_view_load_uri(view_, start_url_.c_str());
    if (config.visible) gtk_widget_show_all(window_);
    if (config.focus) gtk_window_present(GTK_WINDOW(window_));
    app_->set_page_exit_flush([this](PageExitReason reason, std::function<void(PageFlushOutcome)> done) {
      struct Call {
        GtkApplication* self;
        PageExitReason reason;
        std::function<void(PageFlushOutcome)> done;
      };
      g_main_context_invoke(nullptr, +[](gpointer data) -> gboolean {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        call->self->flush_page(call->reason, std::move(call->done));
        return G_SOURCE_REMOVE;
      }, new Call{this, reason, std::move(done)});
    });
    return {};
  }

  ShellApp& app() override { return *app_; }

  int run() override {
    if (window_ != nullptr) gtk_main();
    return 0;
  }

  CommandAnswer invoke(std::string_view name, std::string_view args_json_text) override {
    struct Call {
      GtkApplication* self;
      std::string name, args;
      std::promise<CommandAnswer> answer;
    };
    auto* call = new Call{this, std::string(name), std::string(args_json_text), {}};
    auto result = call->answer.get_future();
    g_main_context_invoke(nullptr, +[](gpointer data) -> gboolean {
      auto* c = static_cast<Call*>(data);
      c->answer.set_value(c->self->app_->dispatch(c->name, c->args, CallerInfo{}, c->self->channel_sender()));
      delete c;
      return G_SOURCE_REMOVE;
    }, call);
    return result.get();
  }

  void stop() override {
    g_idle_add(+[](gpointer self) -> gboolean {
      auto* app = static_cast<GtkApplication*>(self);
      if (app->window_ != nullptr) gtk_widget_destroy(app->window_);
      return G_SOURCE_REMOVE;
    }, this);
  }

 private:
  static bool automation_requested() {
    // A WebDriver session starts the program with its inspector address set;
    // automation is allowed only when the caller opted in as well.
    const char* opt_in = std::getenv("VONTRE_ALLOW_AUTOMATION");
    return opt_in != nullptr && std::strcmp(opt_in, "1") == 0 && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  }

  // Asks the page to store its pending edits (the function it installs under the name of
  // shell-bridge.json) and calls `done` once: when that settled or failed, or when the wait of
  // ExitFlushWait is over. The main loop goes on meanwhile: the page's save is a command it serves.
  void flush_page(PageExitReason reason, std::function<void(PageFlushOutcome)> done) {
    struct Flush {
      std::function<void(PageFlushOutcome)> done;
      ExitFlushWait wait;
      guint timer = 0;
      void finish(PageFlushOutcome outcome) {
        if (!done) return;
        if (timer != 0) g_source_remove(timer);
        timer = 0;
        std::exchange(done, nullptr)(outcome);
      }
      // Checks again when the wait would end; a mark meanwhile moves that time on.
      static void arm(const std::shared_ptr<Flush>& flush) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(flush->wait.deadline() - ExitFlushWait::Clock::now());
        flush->timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(left.count(), 1)),
            +[](gpointer data) -> gboolean {
              const std::shared_ptr<Flush> f = *static_cast<std::shared_ptr<Flush>*>(data);
              f->timer = 0;  // this source ends by returning
              if (f->wait.over()) {
                f->finish(PageFlushOutcome::no_answer);
              } else if (f->done) {
                arm(f);
              }
              return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Flush>(flush),
            +[](gpointer data) { delete static_cast<std::shared_ptr<Flush>*>(data); });
      }
    };
    if (view_ == nullptr || page_stopped_) {
      done(PageFlushOutcome::no_answer);
      return;
    }
    auto flush = std::make_shared<Flush>();
    flush->done = std::move(done);
    Flush::arm(flush);
    const std::string script = exit_flush_script(reason);
    webkit_web_view_call_async_javascript_function(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Flush>> f(static_cast<std::shared_ptr<Flush>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          const PageFlushOutcome outcome = flush_outcome(value);
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) g_error_free(error);
          (*f)->finish(outcome);
        },
        new std::shared_ptr<Flush>(flush));
  }

  // The window's close button, window.close() and WebDriver's Close Window: the page stores
  // its pending edits first, then the window goes (which ends the event loop, and the program
  // then stops). A page that answers that edits are not stored keeps the window: it asks the
  // user, and closes the window again when told to discard them.
  void close_after_flush() {
    if (closing_) return;
    closing_ = true;
    flush_page(PageExitReason::window_closed, [this](PageFlushOutcome outcome) {
      if (outcome == PageFlushOutcome::not_stored) {
        closing_ = false;
        return;
      }
      if (window_ != nullptr) gtk_widget_destroy(window_);
    });
  }

  // The web process crashed or was killed: one line on standard error, the program stores
  // what the page handed it and had not stored (the page-ended hook), and the page is loaded
  // again, so the editor starts anew; a crash loop ends the reloads, and so does the stop.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    std::fprintf(stderr, "the window's web process ended: %s\n", termination_reason(reason));
    std::fflush(stderr);
    self->app_->page_ended();
    if (self->app_->stopping()) return;
    const auto now = std::chrono::steady_clock::now();
    auto& ends = self->web_process_ends_;
    ends.push_back(now);
    while (now - ends.front() > web_process_crash_loop.within) ends.pop_front();
    if (ends.size() >= web_process_crash_loop.ends) {
      std::fprintf(stderr, "the window's web process ended %zu times within %lld s: the page is not loaded again\n",
                   ends.size(), static_cast<long long>(web_process_crash_loop.within.count()));
      std::fflush(stderr);
      self->show_page_stopped();
      return;
    }
    std::fflush(stderr);
    webkit_web_view_load_uri(view, self->start_url_.c_str());
  }

  // In place of the page, a line that needs no web process.
  void show_page_stopped() {
    page_stopped_ = true;
    if (window_ == nullptr) return;
    g_object_ref(view_);  // kept: the automation session and the channels still name it
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    GtkWidget* label = gtk_label_new("The page stopped working several times in a row. Restart Vontre to open it again.");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_container_add(GTK_CONTAINER(window_), label);
    gtk_widget_show(label);
  }

  std::function<void(std::uint64_t, const JsonValue&)> channel_sender() {
    return [this](std::uint64_t channel, const JsonValue& message) {
      if (view_ == nullptr) return;
      const std::string js = std::string("window.") + VONTRE_INTERNALS_OBJECT + ".deliver(" +
                             std::to_string(channel) + "," + message.dump() + ");";
      webkit_web_view_evaluate_javascript(view_, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto content = self->app_->context().assets.read(path);
    if (!content || !content->ok()) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s",
                                  content ? content->error().c_str() : ("no embedded asset " + path).c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = new std::string(std::move(content->value()));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes->data(), static_cast<gssize>(bytes->size()), nullptr);
    g_object_set_data_full(G_OBJECT(stream), "vontre-bytes", bytes,
                           +[](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type_for_path(path)).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    CommandAnswer answer;
    const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (!is_local_uri(uri)) {
      answer = CommandAnswer::error("commands are only available to the application's own pages");
    } else if (!jsc_value_is_array(value)) {
      answer = CommandAnswer::error("malformed command call");
    } else {
      JSCValue* name = jsc_value_object_get_property_at_index(value, 0);
      JSCValue* args = jsc_value_object_get_property_at_index(value, 1);
      if (!jsc_value_is_string(name) || !jsc_value_is_string(args)) {
        answer = CommandAnswer::error("malformed command call");
      } else {
        // Read whole: the access policy refuses a name that holds a NUL or is not UTF-8.
        answer = self->app_->dispatch(string_value(name), string_value(args), CallerInfo{}, self->channel_sender());
      }
      g_object_unref(name);
      g_object_unref(args);
    }
    JSCContext* js = jsc_value_get_context(value);
    JSCValue* result =
        jsc_value_new_array(js, G_TYPE_BOOLEAN, answer.ok ? TRUE : FALSE, G_TYPE_STRING, answer.text.c_str(),
                            G_TYPE_NONE);
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);  // one window only
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const bool blank = uri != nullptr && std::strcmp(uri, "about:blank") == 0;
      if (!is_local_uri(uri) && !blank) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->app_->context().identity.product_name.c_str());
    const auto& v = self->app_->context().package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) {
                       auto* app = static_cast<GtkApplication*>(me);
                       return app->view_ != nullptr ? GTK_WIDGET(app->view_) : nullptr;
                     }),
                     self);
  }

  std::unique_ptr<ShellApp> app_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::string start_url_;
  bool closing_ = false;
  bool page_stopped_ = false;
  std::deque<std::chrono::steady_clock::time_point> web_process_ends_;
};

}  // namespace

ShellBackend default_shell_backend() { return ShellBackend::gtk; }

ShellResult<std::unique_ptr<ShellApplication>> build_gtk_application(std::unique_ptr<ShellApp> app, SetupHook setup) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return ShellError{std::string("failed to create the window: cannot open display ") +
                      (display != nullptr && display[0] != '\0' ? display : "(DISPLAY is not set)")};
  }
  if (app->context().windows.empty()) return ShellError{"the shell context names no window"};
  auto gtk = std::make_unique<GtkApplication>(std::move(app));
  if (setup) {
    if (auto ready = setup(gtk->app()); !ready) return ShellError{ready.error()};
  }
  if (auto shown = gtk->create_window(); !shown) return ShellError{shown.error()};
  return std::unique_ptr<ShellApplication>(std::move(gtk));
}

}  // namespace vontre::shell
