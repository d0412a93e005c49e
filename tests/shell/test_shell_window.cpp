// The real window under a display: the page from the embedded files, the
// bridge, the permission gate, event order and the page's security policy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "shell/bridge.hpp"
#include "shell/window.hpp"

namespace qelvo {
namespace {

// Every name that reached the command handler behind the gate.
std::mutex seen_mutex;
// Guarded by seen_mutex. SetUp empties it before a case, so what names_seen returns there comes
// from calls dispatched since that case began.
std::vector<std::string> seen_names;

// The application's dispatcher, with two granted names answered by the test
// itself: `self_update_cleanup` sends two events from another thread before
// its reply, and `report_save` fails with a text full of non-ASCII characters.
bool test_dispatch(AppState& state, CommandCall call) {
  {
    // The inner block releases the lock before the call is answered or passed on, so neither a
    // resolver nor the real dispatcher runs with seen_mutex held.
    std::lock_guard g(seen_mutex);
    seen_names.push_back(call.name);
  }
  if (call.name == "self_update_cleanup") {
    // The resolver moves into the thread because this function returns before the reply is sent.
    // The order inside the thread is the point: both events are emitted before resolve, which is
    // the order EventsOfACommandArriveBeforeItsReply expects to see in the page.
    std::thread([resolve = std::move(call.resolve)] {
      emit_app_event("self-update://progress", Json{{"received", 1}, {"total", 2}});
      emit_app_event("self-update://progress", Json{{"received", 2}, {"total", 2}});
      resolve(Reply::success());
    }).detach();
    return true;
  }
  if (call.name == "report_save") {
    // The text mixes a line separator, multi-byte characters and a closing script tag, all of
    // which would be damaged if a reply were pasted into script source or HTML without escaping.
    // The round-trip case compares it byte for byte.
    call.resolve(Reply::failure("gagal \xE2\x80\xA8 menyimpan \xE2\x80\x93 \xF0\x9F\x93\xBA </script>"));
    return true;
  }
  return dispatch_command(state, std::move(call));
}

// A loopback listener that only counts the connections it gets.
class CountingListener {
 public:
  CountingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, so the kernel picks a free one; getsockname then
    // reads back which port it was. The socket is listening before the thread starts, so the first
    // accept already has a valid queue.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] {
      while (true) {
        // Blocks until a client connects. The destructor's shutdown makes it return a negative
        // value, which is how the thread ends.
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++hits_;
        // The body "hi" matches Content-Length 2, and writing sizeof reply - 1 bytes leaves out
        // the string's terminating NUL.
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi";
        (void)!write(c, reply, sizeof reply - 1);
        close(c);
      }
    });
  }
  ~CountingListener() {
    // On Linux, shutdown wakes an accept blocked in another thread, which close alone does not do;
    // without it the join could wait forever. The join is needed before the members go, as the
    // thread uses fd_ and hits_.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  int hits() const { return hits_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the accept thread increments it while the test thread reads it through hits().
  std::atomic<int> hits_{0};
  std::thread thread_;
};

// Runs the main loop until `done` holds; false after a generous safety limit.
template <class Pred>
bool spin_until(Pred done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds returns true without
  // turning the loop. It is called again on each round and may have side effects or spin the loop
  // itself, as some cases here do.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE makes the iteration return at once when nothing is ready, so the condition and the
    // deadline keep being checked. The 2 ms sleep is taken only when no source is pending, which
    // avoids a busy wait without slowing a burst of work.
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The defaults describe a failure with no text, which is what page returns when the answer cannot
// be parsed. Otherwise value is filled on success and error on failure, not both.
struct PageResult {
  bool ok = false;
  Json value;
  std::string error;
};

// The cases share one window and one page, so what a case leaves behind, such as globals or local
// storage, is visible to the cases after it. A case that replaces the window must store the new
// one in window_ for the others.
class ShellWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    state_ = new AppState();
    auto w = shell::MainWindow::open(*state_, shell::WindowOptions{test_dispatch, {}});
    ASSERT_TRUE(w.has_value()) << w.error();
    // Ownership passes to the raw static pointer, so the window lives across cases until one
    // deletes it explicitly.
    window_ = w->release();
    // The sink captures its own copy of the channel handle instead of reaching through window_,
    // which a later case deletes and replaces.
    auto channel = window_->bridge().shared_channel();
    set_event_sink([channel](const std::string& n, const std::string& p) { channel->push_event(n, p); });
    gtk_widget_show_all(window_->window());
    ASSERT_TRUE(spin_until(page_loaded));
  }

  void SetUp() override {
    std::lock_guard g(seen_mutex);
    seen_names.clear();
  }

  // Runs `body` as an async function in the page and returns what it
  // returned or the text it threw.
  static PageResult page(const std::string& body) {
    // Doubled braces are fmt escapes; the single {} takes the body, whose own braces need no
    // doubling here. The result travels as one JSON text: "return 1;" gives {"ok":true,"value":1}.
    // Undefined becomes null because JSON.stringify would drop the key. A thrown string passes
    // unchanged while anything else gets the prefix "thrown: ", so a case can tell a plain string
    // rejection from an Error.
    std::string wrapped = fmt::format(
        "try {{ const v = await (async () => {{ {} }})();"
        " return JSON.stringify({{ ok: true, value: v === undefined ? null : v }}); }}"
        " catch (e) {{ return JSON.stringify({{ ok: false, error: typeof e === 'string' ? e : 'thrown: ' + String(e) "
        "}}); }}",
        body);
    // Lives on this stack frame and is filled by the completion callback. The callback runs from
    // the main loop turned by spin_until on this same thread, so no lock is needed.
    struct Pending {
      bool done = false;
      std::string text;
    } pending;
    webkit_web_view_call_async_javascript_function(
        window_->web_view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          // Finish gives either a value this callback must unref or null with error set, which it
          // must free. Both outcomes end up as text in pending.
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
          if (v) {
            gchar* s = jsc_value_to_string(v);
            p->text = s;
            g_free(s);
            g_object_unref(v);
          } else {
            // A script that could not run is put in the same JSON shape as a thrown error, so the
            // parsing below has a single path.
            p->text = Json{{"ok", false}, {"error", std::string("script failed: ") + error->message}}.dump();
            g_error_free(error);
          }
          p->done = true;
        },
        &pending);
    EXPECT_TRUE(spin_until([&] { return pending.done; }));
    PageResult r;
    // With exceptions switched off, unparsable text, including the empty text left after a
    // timeout, gives a discarded value and hence a result with ok false.
    Json j = Json::parse(pending.text, nullptr, false);
    if (j.is_discarded()) return r;
    r.ok = j.value("ok", false);
    if (r.ok)
      r.value = j["value"];
    else
      r.error = j.value("error", "");
    return r;
  }

  // "Not loading" also holds before the load has begun; the title comes with the document.
  static bool page_loaded() {
    return webkit_web_view_get_title(window_->web_view()) && !webkit_web_view_is_loading(window_->web_view());
  }

  static std::vector<std::string> names_seen() {
    // The copy is made under the lock, so the caller can examine it while commands go on being
    // recorded.
    std::lock_guard g(seen_mutex);
    return seen_names;
  }

  static inline AppState* state_ = nullptr;
  static inline shell::MainWindow* window_ = nullptr;
};

TEST_F(ShellWindow, PageComesFromEmbeddedFilesWithTypesAndFonts) {
  EXPECT_STREQ(webkit_web_view_get_uri(window_->web_view()), "qelvo://app/index.html");
  EXPECT_STREQ(webkit_web_view_get_title(window_->web_view()), "Qelvo Installer");
  // The page's script ran: the restore found nothing stored and the sign-in
  // form shows, in Indonesian.
  auto shown = page(R"(
    for (let i = 0; i < 1000; i++) {
      const form = document.querySelector('form[data-screen="login"]');
      if (form) return { lang: document.documentElement.lang, heading: form.querySelector('h2').textContent,
                         fields: [...form.querySelectorAll('input')].map(i => i.type) };
      await new Promise(r => setTimeout(r, 10));
    }
    return 'page never showed the sign-in form';)");
  // The script polls 1000 times at 10 ms, about 10 s, well inside spin_until's 60 s. If the form
  // never shows it returns a sentence rather than throwing, so ok still holds and the comparison
  // below fails with that sentence in its output.
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.value, Json::parse(R"({"lang":"id","heading":"Login teknisi","fields":["email","password","url"]})"));

  // The stylesheet was accepted and the font files load in every weight.
  auto fonts = page(R"(
    const faces = [];
    for (const w of [400, 600, 700]) faces.push((await document.fonts.load(w + ' 16px "Plus Jakarta Sans"', 'Aa')).length);
    return { sheets: document.styleSheets.length, faces,
             family: getComputedStyle(document.querySelector('main')).fontFamily };)");
  ASSERT_TRUE(fonts.ok) << fonts.error;
  EXPECT_GE(fonts.value["sheets"], 1);
  // document.fonts.load resolves to the list of faces it matched, so one face for each of the
  // weights 400, 600 and 700 gives [1,1,1]. A weight without a face would show as 0.
  EXPECT_EQ(fonts.value["faces"], Json::parse("[1,1,1]"));

  // A secure context with working local storage, as the page relies on.
  auto facilities = page(R"(
    localStorage.setItem('qelvo.test', 'kept');
    return [isSecureContext, typeof crypto.randomUUID(), localStorage.getItem('qelvo.test')];)");
  ASSERT_TRUE(facilities.ok) << facilities.error;
  // crypto.randomUUID exists only in a secure context, so calling it tests the context in practice
  // and not just the isSecureContext flag.
  EXPECT_EQ(facilities.value, Json::parse(R"([true,"string","kept"])"));

  // Types, the policy header, and 404 for anything not embedded.
  auto fetched = page(R"(
    const out = {};
    for (const p of ['/index.html', '/nope.js', '/assets/', 'qelvo://elsewhere/index.html']) {
      try {
        const r = await fetch(p);
        out[p] = [r.status, r.headers.get('content-type'), !!r.headers.get('content-security-policy')];
      } catch (e) { out[p] = 'failed'; }
    }
    return out;)");
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(fetched.value["/index.html"], Json::parse(R"([200,"text/html; charset=utf-8",true])"));
  EXPECT_EQ(fetched.value["/nope.js"][0], 404);
  EXPECT_EQ(fetched.value["/assets/"][0], 404);
  // For another host, a failed fetch and an error status are both acceptable. What must not happen
  // is that the page is served there.
  EXPECT_NE(fetched.value["qelvo://elsewhere/index.html"], Json::parse(R"([200,"text/html; charset=utf-8",true])"));
}

TEST_F(ShellWindow, CallsRoundTripWithValuesAndPlainFailureStrings) {
  auto v = page("return await window.__QELVO__.invoke('app_version');");
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_EQ(v.value, Json::parse(R"({"versionName":"0.1.6","versionCode":1006})"));

  auto info = page("return await window.__QELVO__.invoke('platform_info', {});");
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_EQ(info.value["platform"], "linux");
  EXPECT_EQ(info.value["adbReady"], false);

  // A failure arrives as the plain string, non-ASCII and line separators intact.
  auto failed = page("return await window.__QELVO__.invoke('report_save', { fileName: 'a.csv', contents: 'x' });");
  ASSERT_FALSE(failed.ok);
  // Equality also shows the page received a bare string: an Error object would have come back from
  // page with the "thrown: " prefix.
  EXPECT_EQ(failed.error, "gagal \xE2\x80\xA8 menyimpan \xE2\x80\x93 \xF0\x9F\x93\xBA </script>");

  // Many calls at once each get their own answer.
  auto many = page(R"(
    const all = await Promise.all(Array.from({ length: 50 }, () => window.__QELVO__.invoke('app_version')));
    return all.every(a => a.versionCode === 1006) ? all.length : 'mismatch';)");
  ASSERT_TRUE(many.ok) << many.error;
  EXPECT_EQ(many.value, 50);
}

TEST_F(ShellWindow, RefusedNamesGetTheShellsErrorAndNeverReachTheDispatcher) {
  // Near misses of a real name (a capital, a trailing space), plugin commands, a property that any
  // plain JavaScript object inherits, and the empty name. A loose comparison or a lookup in an
  // ordinary object could let some of these through.
  for (std::string name :
       {"Device_list", "device_list ", "plugin:window|close", "plugin:event|emit", "__proto__", ""}) {
    // Dumping the name as JSON gives a quoted and escaped string literal that can stand directly
    // in the script.
    auto r = page(fmt::format("return await window.__QELVO__.invoke({});", Json(name).dump()));
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.error, shell::refused_text(name)) << name;
  }
  // test_dispatch records a name before doing anything else, so an empty list means none of these
  // calls got that far.
  EXPECT_TRUE(names_seen().empty());

  // A frame inside the page gets no bridge, and its direct posts are ignored.
  auto frame = page(R"(
    const f = document.createElement('iframe');
    f.src = 'qelvo://app/index.html';
    await new Promise(r => { f.onload = r; document.body.appendChild(f); });
    const w = f.contentWindow;
    w.webkit.messageHandlers.qelvo.postMessage(JSON.stringify({ t: 'guess', id: 1, cmd: 'app_version', args: {}, top: true }));
    const bridged = w.__QELVO__ !== undefined;
    f.remove();
    return bridged;)");
  ASSERT_TRUE(frame.ok) << frame.error;
  // The script waits for the frame's load event before looking, so a missing bridge is not just a
  // document that has yet to run.
  EXPECT_EQ(frame.value, false);
  EXPECT_TRUE(names_seen().empty());
}

TEST_F(ShellWindow, EventsOfACommandArriveBeforeItsReply) {
  auto order = page(R"(
    const log = [];
    const stop = await window.__QELVO__.listen('self-update://progress', p => log.push('event ' + p.received + '/' + p.total));
    await window.__QELVO__.invoke('self_update_cleanup').then(v => log.push('reply ' + JSON.stringify(v)));
    await stop();
    await window.__QELVO__.invoke('self_update_cleanup').then(() => log.push('reply after unlisten'));
    return log;)");
  ASSERT_TRUE(order.ok) << order.error;
  // The second call emits its two events as well, but they come after stop(), so nothing is logged
  // between "reply null" and the last entry. "reply null" is the success reply, which carries no
  // value.
  EXPECT_EQ(order.value, Json::parse(R"(["event 1/2","event 2/2","reply null","reply after unlisten"])"));

  auto bad = page("return await window.__QELVO__.invoke('plugin:event|listen', { event: 'bad name!' });");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("invalid args `event` for command `plugin:event|listen`"), std::string::npos) << bad.error;
}

TEST_F(ShellWindow, PolicyBlocksPlainHttpAndOutsideImagesButShowsDataImages) {
  CountingListener server;
  auto r = page(fmt::format(R"(
    const out = {{}};
    try {{ await fetch('http://127.0.0.1:{0}/'); out.http = 'fetched'; }} catch (e) {{ out.http = 'blocked'; }}
    const load = src => new Promise(res => {{
      const img = new Image();
      img.onload = () => res(img.naturalWidth + 'x' + img.naturalHeight);
      img.onerror = () => res('blocked');
      img.src = src;
    }});
    out.data = await load('data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEUlEQVR4nGP4z8DwH4QZMBgAoXkL9U3EmgcAAAAASUVORK5CYII=');
    out.outside = await load('https://127.0.0.1:{0}/x.png');
    return out;)",
                            server.port()));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["http"], "blocked");
  // The natural size is known only once the image has been decoded, so "2x3" shows more than the
  // mere absence of an error.
  EXPECT_EQ(r.value["data"], "2x3");
  EXPECT_EQ(r.value["outside"], "blocked");
  // A fetch also throws when a response arrives that the page may not read, so "blocked" alone
  // would not prove much. A count of zero shows that no connection reached the port.
  EXPECT_EQ(server.hits(), 0);
}

TEST_F(ShellWindow, NavigationStaysOnTheAppAndNoSecondWindowOpens) {
  CountingListener server;
  auto toplevels = [] {
    // The caller owns the returned list but not the windows in it, so just the list is freed.
    GList* all = gtk_window_list_toplevels();
    guint n = g_list_length(all);
    g_list_free(all);
    return n;
  };
  // Compared with a later count instead of a fixed number, so windows that already exist do not
  // matter.
  const guint before = toplevels();
  // window.open returns null when refused. The 50 ms pause gives the navigation time to start; had
  // it replaced the document, this script would have gone with it and the invoke after the pause
  // could not answer.
  auto r = page(fmt::format(R"(
    const opened = window.open('qelvo://app/index.html');
    location.href = 'http://127.0.0.1:{}/';
    await new Promise(res => setTimeout(res, 50));
    return {{ opened: opened === null, version: (await window.__QELVO__.invoke('app_version')).versionCode }};)",
                            server.port()));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json::parse(R"({"opened":true,"version":1006})"));
  EXPECT_STREQ(webkit_web_view_get_uri(window_->web_view()), "qelvo://app/index.html");
  EXPECT_EQ(server.hits(), 0);
  EXPECT_EQ(toplevels(), before);
}

// Last of the cases: it closes the shared window and leaves a new one.
TEST_F(ShellWindow, ClosingTheWindowLetsThePageStoreWhatItHoldsFirst) {
  // The key is removed first, so a value left from earlier cannot satisfy the final check.
  auto r = page(R"(
    localStorage.removeItem('left');
    addEventListener('beforeunload', () => localStorage.setItem('left', 'stored at close'));)");
  ASSERT_TRUE(r.ok) << r.error;
  bool destroyed = false;
  // Connected before the close is requested, so the signal cannot be missed. The unary plus turns
  // the captureless lambda into the plain function pointer that G_CALLBACK casts.
  g_signal_connect(window_->window(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &destroyed);
  gtk_window_close(GTK_WINDOW(window_->window()));  // what the window manager's close button sends
  // The close is not complete when gtk_window_close returns; the loop has to run for the page's
  // beforeunload handler and then the destruction to happen. The C++ object is deleted only after
  // the widget is gone.
  ASSERT_TRUE(spin_until([&] { return destroyed; }));
  delete window_;

  auto w = shell::MainWindow::open(*state_, shell::WindowOptions{test_dispatch, {}});
  ASSERT_TRUE(w.has_value()) << w.error();
  window_ = w->release();
  gtk_widget_show_all(window_->window());
  ASSERT_TRUE(spin_until(page_loaded));
  // Read by a new page in a new window, so the value must have reached storage rather than just
  // the old page's memory.
  r = page("return localStorage.getItem('left');");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "stored at close");
}

// A file of /proc, or "" when its process ended meanwhile (reading it then
// fails with ESRCH, which a stream would throw on).
std::string proc_text(const std::filesystem::path& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return out;
  // Files under /proc report a size of zero, so the text is read in blocks until fread gives
  // nothing, which covers both the end and a read error.
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The engine's web processes started below this test program.
std::vector<pid_t> web_processes() {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  std::vector<pid_t> engine;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    // Only the all-digit entries of /proc are processes; the rest are skipped, which also keeps
    // std::stoi below from throwing on a non-number.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = proc_text(e.path() / "stat");
    // The line reads "pid (name) state parent ...", and the name may itself hold spaces and
    // brackets, hence the first "(" and the last ")". An empty text, from a process that has
    // ended, has neither and is skipped.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    const pid_t pid = std::stoi(name);
    // close + 2 is the state letter, and the number after the next space is the parent. In "12 (a)
    // b) S 7 ..." close is 8, the state is at 10, the space at 11, and atoi reads 7 from 12.
    parents.emplace_back(pid, std::atoi(stat.c_str() + stat.find(' ', close + 2) + 1));
    // The kernel keeps just 15 characters of a process name, so the last letter of
    // WebKitWebProcess is cut off here too.
    if (stat.compare(open + 1, 15, "WebKitWebProces") == 0) engine.push_back(pid);
  }
  auto parent_of = [&](pid_t pid) {
    for (auto [p, pp] : parents)
      if (p == pid) return pp;
    // Zero for a pid not in the snapshot ends the walk below, which goes on only while p is above
    // 1.
    return pid_t{0};
  };
  std::vector<pid_t> out;
  // Climbs through all ancestors, since a sandbox can put helper processes between this program
  // and the web process. The limit of 64 hops ends the walk even if the snapshot, taken while
  // processes come and go, forms a loop.
  for (pid_t pid : engine)
    for (pid_t p = parent_of(pid), hops = 0; p > 1 && hops < 64; p = parent_of(p), ++hops)
      if (p == getpid()) {
        out.push_back(pid);
        break;
      }
  return out;
}

TEST_F(ShellWindow, APageWhoseWebProcessEndedIsLoadedAgain) {
  // The mark lives on the document's global object, so a freshly loaded document does not have it.
  // That is how the reload is told apart from the old page still answering.
  auto r = page("window.beforeTheCrash = true; return location.href;");
  ASSERT_TRUE(r.ok) << r.error;
  const Json address = r.value;
  const auto before = web_processes();
  // Without a process to kill, the case would show nothing about reloading.
  ASSERT_FALSE(before.empty());
  for (pid_t pid : before) kill(pid, SIGKILL);
  // A new document at the same address answers: the window did not stay blank.
  EXPECT_TRUE(spin_until([&] {
    // While the process is gone, page reports a failure and the outer spin tries again. The &&
    // chain yields the address only when the mark is missing and loading is complete; otherwise it
    // yields false, which does not equal the address.
    auto again =
        page("return window.beforeTheCrash === undefined && document.readyState === 'complete' && location.href;");
    return again.ok && again.value == address;
  }));
}

// The page's web process, in its sandbox, uses the allocator as the window's process does (two
// shared arenas, big blocks mapped apart): the settings reach it through the environment it
// inherits.
TEST_F(ShellWindow, ThePagesWebProcessIsGivenTheAllocatorSettings) {
  if (std::getenv("GLIBC_TUNABLES")) GTEST_SKIP() << "the environment sets the allocator";
  const auto engine = web_processes();
  ASSERT_FALSE(engine.empty());
  for (const char* name : {"MALLOC_ARENA_MAX", "MALLOC_MMAP_THRESHOLD_"}) {
    const char* own = std::getenv(name);
    ASSERT_NE(own, nullptr) << name;
    for (pid_t pid : engine) {
      // environ holds the variables as NUL-separated entries, so the stream is split on '\0'. The
      // "=" in the prefix keeps a longer variable name with the same beginning from matching, and
      // a missing variable leaves value empty.
      std::istringstream in(proc_text("/proc/" + std::to_string(pid) + "/environ"));
      std::string value;
      for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.starts_with(std::string(name) + "=")) value = entry.substr(entry.find('=') + 1);
      EXPECT_EQ(value, own) << name << " of " << pid;
    }
  }
}

// A page whose web process keeps ending is loaded again three times; at the fourth end within
// ten seconds the window lets it go and shows its own words in place of the page.
TEST_F(ShellWindow, APageThatKeepsEndingIsGivenUpAndTheWindowSaysSo) {
  // Taken before the second window opens, so mine() can leave out the web processes of the shared
  // window and the kills do not touch it.
  const auto others = web_processes();
  auto opened = shell::MainWindow::open(*state_, shell::WindowOptions{test_dispatch, {}});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  std::unique_ptr<shell::MainWindow> own = std::move(*opened);
  gtk_widget_show_all(own->window());
  auto mine = [&] {
    std::vector<pid_t> out;
    for (pid_t pid : web_processes())
      if (std::find(others.begin(), others.end(), pid) == others.end()) out.push_back(pid);
    return out;
  };
  // Started before the first kill, because the lines checked at the end are written to standard
  // error as the processes end.
  testing::internal::CaptureStderr();
  // A killed process can stay listed in /proc for a while, so pids already dealt with are
  // remembered and not taken for the reloaded page's process.
  std::vector<pid_t> ended;
  for (int end = 1; end <= 4; ++end) {
    SCOPED_TRACE(end);
    std::vector<pid_t> now;
    ASSERT_TRUE(spin_until(
        [&] {
          now.clear();
          for (pid_t pid : mine())
            if (std::find(ended.begin(), ended.end(), pid) == ended.end()) now.push_back(pid);
          // Waiting for a new process and a finished load makes each round end one loaded page.
          // The web_view() test comes first because the view is null once the window has given up.
          return !now.empty() && own->web_view() && !webkit_web_view_is_loading(own->web_view());
        },
        std::chrono::seconds(8)));
    for (pid_t pid : now) kill(pid, SIGKILL);
    ended.insert(ended.end(), now.begin(), now.end());
  }
  GtkWidget* shown = nullptr;
  EXPECT_TRUE(spin_until(
      [&] {
        // Looked up afresh on each turn, because the window's child is replaced when it gives up.
        // The widget's name tells the notice from the web view.
        shown = gtk_bin_get_child(GTK_BIN(own->window()));
        return shown && std::string_view(gtk_widget_get_name(shown)) == shell::MainWindow::kGivenUpName;
      },
      std::chrono::seconds(10)));
  // No web view, and no web process is started for it again.
  EXPECT_EQ(own->web_view(), nullptr);
  // Getting here can take a moment, as an ended process remains in /proc until its parent has
  // collected it.
  EXPECT_TRUE(spin_until([&] { return mine().empty(); }, std::chrono::seconds(10)));
  const std::string log = testing::internal::GetCapturedStderr();

  std::string words;
  // The type checks keep a failed wait above from turning into invalid casts; words then stays
  // empty and the search for each part fails with a readable message.
  if (shown && GTK_IS_CONTAINER(shown)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shown));
    for (GList* c = children; c; c = c->next)
      if (GTK_IS_LABEL(c->data)) words += std::string(gtk_label_get_text(GTK_LABEL(c->data))) + "\n";
    g_list_free(children);
  }
  for (const char* part :
       {"stopped working and is not loaded again", "start it again", "berhenti bekerja dan tidak dimuat lagi",
        "jalankan kembali", "standard error output", "journalctl --user"})
    EXPECT_NE(words.find(part), std::string::npos) << part << " in " << words;

  std::vector<std::string> lines;
  for (std::size_t at = 0, next;
       (at = log.find("qelvo-installer: the page's web process ended", at)) != std::string::npos; at = next) {
    // Other output is ignored, as a line is taken from the message's start to its newline. For a
    // last line without a newline, next is npos: substr then runs to the end of the log and the
    // following find ends the loop.
    next = log.find('\n', at);
    lines.push_back(log.substr(at, next - at));
  }
  // An assertion and not an expectation, because lines[0] to lines[3] are indexed right after it.
  ASSERT_EQ(lines.size(), 4u) << log;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(lines[i].ends_with("; loading the page again")) << lines[i];
  EXPECT_TRUE(lines[3].ends_with("; not loading the page again: it ended 4 times within 10 s")) << lines[3];
}

}  // namespace
}  // namespace qelvo

// Private folders for everything the engine writes; then the cases.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A writable array, because mkdtemp replaces the X characters in place and returns the same
  // buffer.
  char base_template[] = "/tmp/qelvo-shell-test-XXXXXX";
  const char* base_c = mkdtemp(base_template);
  if (!base_c) return 2;
  std::filesystem::path base = base_c;
  for (const char* sub : {"home", "cache", "data", "config", "runtime"})
    std::filesystem::create_directories(base / sub);
  // The XDG rules require the runtime folder to be accessible to its owner alone, whatever the
  // umask gave it.
  chmod((base / "runtime").c_str(), 0700);
  // Set before anything from GTK or the engine runs, since GLib remembers these folders after
  // first asking for them. The last argument 1 replaces values inherited from the user's session.
  setenv("HOME", (base / "home").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // Called before the cases start any web process, so that those processes can inherit what it
  // sets.
  qelvo::shell::set_engine_environment();
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  // The error_code form does not throw, so a folder that cannot be removed leaves the test result
  // as it is.
  std::filesystem::remove_all(base, ec);
  // _exit skips the flushing of stdio buffers and the static destructors, so buffered test output
  // has to be written out here.
  std::fflush(nullptr);
  _exit(rc);  // the web view's helper processes and detached tasks are left to the exit
}
