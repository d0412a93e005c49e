// The shell's parts that need no window: the asset server, page-safe JSON,
// the ordered page channel and the bridge's gate and event commands.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "shell/asset_server.hpp"
#include "shell/bridge.hpp"
#include "shell/embedded.hpp"
#include "shell/page_json.hpp"
#include "shell/page_origin.hpp"

namespace qelvo::shell {
namespace {

// Names are compared byte for byte and the first match wins. A missing header gives an empty
// string, so a check for a real value fails with a readable message.
std::string header(const AssetResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

TEST(AssetServer, ServesEmbeddedFilesWithTypesAndPolicy) {
  auto index = serve_asset("qelvo://app/");
  ASSERT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(header(index, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(index, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header(index, "Content-Security-Policy"),
            "default-src 'self'; connect-src 'self' https:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:");
  // Query and fragment play no part in finding the file, so this address must reach the same
  // document as the bare slash above.
  auto again = serve_asset("qelvo://app/index.html?x=1#top");
  EXPECT_EQ(again.body, index.body);
  // Equal text would also come from a second copy of the page; only the same address shows that
  // both answers share one inflated buffer.
  EXPECT_EQ(again.body.data(), index.body.data()) << "a second request inflated the file again";

  // Every embedded file inflates to its size and gets a non-generic type.
  std::size_t fonts = 0, scripts = 0, styles = 0;
  for (const auto& f : embedded_web_files()) {
    auto r = serve_asset("qelvo://app" + std::string(f.path));
    ASSERT_EQ(r.status, 200) << f.path;
    EXPECT_EQ(r.body.size(), f.size) << f.path;
    auto type = header(r, "Content-Type");
    EXPECT_NE(type, "application/octet-stream") << f.path;
    // Each comparison adds 0 or 1. The types come from the served header, so a wrong type throws
    // off the totals below as well.
    fonts += type.starts_with("font/");
    scripts += type.starts_with("text/javascript");
    styles += type.starts_with("text/css");
  }
  EXPECT_EQ(fonts, 18u);  // 3 weights x Latin, Latin Extended, Vietnamese x woff2, woff
  // The document starts one script; the parts of the page it needs later are scripts of their own.
  std::size_t starts = 0;
  // The search goes on one character past the last hit; starting again at the hit itself would
  // find the same tag forever.
  for (auto at = index.body.find("<script type=\"module\""); at != std::string_view::npos;
       at = index.body.find("<script type=\"module\"", at + 1))
    ++starts;
  EXPECT_EQ(starts, 1u);
  EXPECT_GE(scripts, 2u);
  EXPECT_EQ(styles, 1u);
}

TEST(AssetServer, AnswersNotFoundForEverythingElse) {
  // Near misses: a host that merely begins with "app", a folder with and without its slash, a
  // doubled slash, another scheme, and percent escapes, which must not lead to a file whether they
  // are well formed or not.
  for (const char* uri :
       {"qelvo://app/missing.js", "qelvo://app/assets/", "qelvo://app/assets", "qelvo://apple/index.html",
        "qelvo://other/index.html", "qelvo://app/%2e%2e/index.html", "qelvo://app/index.html%00", "qelvo://app/%zz",
        "https://app/index.html", "qelvo://app//index.html"}) {
    auto r = serve_asset(uri);
    EXPECT_EQ(r.status, 404) << uri;
    EXPECT_EQ(header(r, "Content-Type"), "text/plain; charset=utf-8") << uri;
  }
}

TEST(AssetServer, MimeTypesAndInflating) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a.html", "text/html; charset=utf-8"},
      {"/assets/x.JS", "text/javascript; charset=utf-8"},
      {"/x.css", "text/css; charset=utf-8"},
      {"/f.woff2", "font/woff2"},
      {"/f.woff", "font/woff"},
      {"/i.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/d.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/.woff", "application/octet-stream"},
  };
  // The extension is matched without regard to case (x.JS), and a name that is nothing but an
  // extension (/.woff) counts as having none.
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;

  auto f = embedded_web_files().front();
  auto whole = gunzip(f.gzip, 0);  // no size hint: the buffer grows
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), f.size);
  // Half a gzip stream must give no result at all, not the part that could be inflated, or a
  // cut-off file would pass for a whole one.
  EXPECT_FALSE(gunzip(f.gzip.first(f.gzip.size() / 2), f.size));
  const unsigned char junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(gunzip(junk));
}

TEST(PageJson, OutputIsAsciiAndKeepsTheValue) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"a":"plain"})", R"({"a":"plain"})"},
      {"\"\xE2\x80\xA8\xE2\x80\xA9\"", R"("\u2028\u2029")"},
      {"\"\xE2\x80\x93 \xC3\xA9\"", R"("\u2013 \u00e9")"},
      {"\"\xF0\x9F\x93\xBA\"", R"("\ud83d\udcfa")"},
      {"\"\xFF\xC3\"", R"("\ufffd\ufffd")"},
      {"\"\xC0\xAF\"", R"("\ufffd\ufffd")"},            // overlong form
      {"\"\xED\xA0\x80\"", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
  };
  for (const auto& c : cases) {
    auto out = ascii_json(c.in);
    EXPECT_EQ(out, c.out);
    // Where char is signed, a byte such as 0xE2 is negative and would pass as below 0x80; the cast
    // prevents that.
    for (char ch : out) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
  }
  Json original = {{"k", "gagal \u2028 \u2013 \U0001F4FA"}};
  // The escapes change only the spelling, so parsing must give back the value that went in.
  EXPECT_EQ(Json::parse(ascii_json(original.dump())), original);
}

TEST(PageOrigin, OnlyTheEmbeddedPage) {
  EXPECT_EQ(start_uri(), "qelvo://app/index.html");
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"qelvo://app/index.html", true}, {"qelvo://app", true},
      {"qelvo://apple/", false},        {"http://localhost:1420/", false},
      {"http://localhost:1420", false}, {"https://example.org/", false},
      {"about:blank", false},           {"data:text/html,x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.uri), c.allowed) << c.uri;
}

TEST(PageOrigin, AutomationOnlyWithItsOwnArgument) {
  // The strings are taken by value because argv needs writable characters that live through the
  // call. The closing null pointer is not counted in the argument count.
  auto asks = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return automation_requested(static_cast<int>(args.size()), argv.data());
  };
  EXPECT_TRUE(asks({"qelvo-installer", "--automation"}));
  EXPECT_TRUE(asks({"qelvo-installer", "--sync", "--automation"}));
  EXPECT_FALSE(asks({"qelvo-installer"}));
  EXPECT_FALSE(asks({"--automation"}));  // the program's own name is not an argument
  // The argument must match exactly: no value, other case, missing dash or trailing space will do.
  for (const char* near : {"--automation=1", "--Automation", "-automation", "automation", "--automation "}) {
    EXPECT_FALSE(asks({"qelvo-installer", near})) << near;
  }
}

// Replies and events as the page would receive them, in order.
std::vector<Json> received(PageChannel& ch) {
  std::vector<Json> out;
  // Taking the scripts empties the queue, so each call returns just what was queued since the one
  // before.
  for (const auto& s : ch.take_scripts()) {
    const std::string prefix = "window.__QELVO_RECEIVE__(";
    EXPECT_TRUE(s.starts_with(prefix) && s.ends_with(");")) << s;
    for (char c : s) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // Cuts off the call's opening and the two closing characters ");", which leaves the JSON
    // argument.
    out.push_back(Json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 2)));
  }
  return out;
}

// The bridge is built from the state and its handler writes to the list of names, so both are
// declared before it: they are built first and destroyed last.
struct BridgeFixture : ::testing::Test {
  std::vector<std::string> dispatched;
  AppState state;
  Bridge bridge{state,
                [this](AppState&, CommandCall call) {
                  dispatched.push_back(call.name);
                  // The name is noted before this refusal, so a declined command still shows up in
                  // the list. False leaves the answer to the bridge.
                  if (call.name == "device_list") return false;
                  // Answered from another thread, as a task command is.
                  std::thread([r = std::move(call.resolve), args = *call.payload] { r(Reply::success(args)); }).join();
                  // The thread has been joined by now, so the reply is complete before the handler
                  // returns and the tests can read replies in the order of their posts.
                  return true;
                },
                "secret"};
  CallOrigin main_page{"main", "qelvo://app/index.html", true};

  void post(std::uint64_t id, const std::string& cmd, Json args = Json::object(), bool top = true,
            std::string token = "secret", CallOrigin origin = {"main", "qelvo://app/index.html", true}) {
    // The defaults make a message the gate accepts; a test changes one part at a time to see that
    // part refused.
    Json m = {{"t", token}, {"id", id}, {"cmd", cmd}, {"args", args}, {"top", top}};
    bridge.handle_message(m.dump(), origin);
  }
};

TEST_F(BridgeFixture, GateRefusesBeforeTheDispatcher) {
  post(1, "app_version");
  post(2, "App_version");
  post(3, "plugin:window|close");
  post(4, "app_version", {}, false);  // not the top frame
  post(5, "app_version", {}, true, "secret", {"settings", "qelvo://app/index.html", true});
  post(6, "app_version", {}, true, "secret", {"main", "https://example.org/", true});
  post(7, "app_version", {}, true, "wrong");  // ignored: no answer at all
  bridge.handle_message("not json", main_page);
  // Correct token but a negative id: like the wrong token and the broken JSON, it gets no answer.
  bridge.handle_message(R"({"t":"secret","id":-1,"cmd":"app_version"})", main_page);
  post(8, "device_list");  // granted, but the handler does not take it

  auto got = received(bridge.channel());
  // Ten messages went in and three stay unanswered, which leaves ids 1 to 6 and 8; id 8 therefore
  // sits at index 6.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], Json::parse(R"({"id":1,"ok":true,"value":{}})"));
  for (std::size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(got[i]["id"], i + 1);
    EXPECT_EQ(got[i]["ok"], false);
  }
  EXPECT_EQ(got[1]["error"], refused_text("App_version"));
  EXPECT_EQ(got[2]["error"], "command plugin:window|close not allowed");
  EXPECT_EQ(got[6], Json::parse(R"({"id":8,"ok":false,"error":"command device_list not found"})"));
  // Refused commands must be missing here: a refusal sent after the handler had run would look the
  // same to the page.
  EXPECT_EQ(dispatched, (std::vector<std::string>{"app_version", "device_list"}));
}

TEST_F(BridgeFixture, SubscriptionsDecideWhichEventsReachThePage) {
  auto& ch = bridge.channel();
  ch.push_event("provision://step", R"({"serial":"a"})");  // nobody listens yet
  post(1, "plugin:event|listen", {{"event", "provision://step"}});
  post(2, "plugin:event|listen", {{"event", "provision://step"}});
  ch.push_event("provision://step", "{\"serial\":\"tv \xE2\x80\xA8\"}");
  ch.push_event("provision://progress", R"({"serial":"b"})");
  auto got = received(ch);
  // Two replies and one event: two subscriptions to the same name still bring the event to the
  // page once, and the progress event without a listener is dropped.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], Json::parse(R"({"id":1,"ok":true,"value":1})"));
  EXPECT_EQ(got[1], Json::parse(R"({"id":2,"ok":true,"value":2})"));
  EXPECT_EQ(got[2], Json::parse("{\"event\":\"provision://step\",\"payload\":{\"serial\":\"tv \\u2028\"}}"));

  post(3, "plugin:event|unlisten", {{"event", "provision://step"}, {"id", 1}});
  // Subscription 2 is still open, so this event gets through; the one after the next unlisten does
  // not.
  ch.push_event("provision://step", "{}");
  post(4, "plugin:event|unlisten", {{"event", "provision://step"}, {"id", 2}});
  ch.push_event("provision://step", "{}");
  got = received(ch);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], Json::parse(R"({"id":3,"ok":true,"value":null})"));
  EXPECT_EQ(got[1]["event"], "provision://step");
  EXPECT_EQ(got[2], Json::parse(R"({"id":4,"ok":true,"value":null})"));

  post(5, "plugin:event|listen", {{"event", "bad name"}});
  post(6, "plugin:event|listen", Json::object());
  post(7, "plugin:event|unlisten", {{"event", "a://b"}});
  got = received(ch);
  ASSERT_EQ(got.size(), 3u);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the wording free.
  EXPECT_EQ(got[0]["error"].get<std::string>().rfind("invalid args `event` for command `plugin:event|listen`: ", 0),
            0u);
  EXPECT_EQ(got[1]["error"],
            "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key "
            "event");
  EXPECT_EQ(got[2]["error"].get<std::string>().rfind("invalid args `id` for command `plugin:event|unlisten`: ", 0), 0u);
  // Listen and unlisten are answered by the bridge itself, the failed ones included.
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(BridgeFixture, ANewDocumentDropsOldRepliesAndSubscriptions) {
  auto& ch = bridge.channel();
  post(1, "plugin:event|listen", {{"event", "workspace://action"}});
  // Read before the document changes, as a command still running would hold it; a reply carrying
  // this older number must be dropped.
  auto old_generation = ch.generation();
  ch.new_document();
  ch.push_reply(old_generation, 9, Reply::success(1));  // answer for the page that left
  ch.push_event("workspace://action", "{}");            // its subscription went with it
  EXPECT_TRUE(received(ch).empty());
  post(2, "app_version");
  EXPECT_EQ(received(ch).size(), 1u);
}

TEST(PageChannelOrder, OneQueueKeepsProducerOrderAcrossThreads) {
  PageChannel ch;
  int wakes = 0;
  // The producer thread raises this plain counter; reading it is sound because the join comes
  // first.
  ch.set_wake([&] { ++wakes; });
  ch.subscribe("a://b");
  auto gen = ch.generation();
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      ch.push_event("a://b", fmt::format(R"({{"i":{}}})", i));
      ch.push_reply(gen, static_cast<std::uint64_t>(i), Reply::success(i));
    }
  });
  producer.join();
  EXPECT_EQ(wakes, 1);  // one wake until the queue is taken
  auto scripts = ch.take_scripts();
  ASSERT_EQ(scripts.size(), 200u);
  for (int i = 0; i < 100; ++i) {
    // Event and reply alternate, so for i = 3 the event is script 6 and the reply script 7.
    // Doubled braces in the pattern stand for single ones.
    EXPECT_NE(scripts[2 * i].find(fmt::format(R"("payload":{{"i":{}}})", i)), std::string::npos);
    EXPECT_NE(scripts[2 * i + 1].find(fmt::format(R"({{"id":{},"ok":true)", i)), std::string::npos);
  }
  ch.push_reply(gen, 1, Reply::failure("x"));
  // Taking the queue armed the wake again, so the next push must give a second one; otherwise
  // later replies would sit unseen.
  EXPECT_EQ(wakes, 2);
}

TEST(BridgeScript, CarriesTheTokenAndTheContract) {
  auto s = bridge_script("abc123");
  EXPECT_NE(s.find("var token = \"abc123\";"), std::string::npos);
  // No placeholder may be left anywhere in the script, not just at the assignment checked above.
  EXPECT_EQ(s.find("@TOKEN@"), std::string::npos);
  EXPECT_NE(s.find("\"plugin:event|listen\""), std::string::npos);
  EXPECT_NE(s.find("\"plugin:event|unlisten\""), std::string::npos);
  EXPECT_EQ(make_bridge_token().size(), 32u);
  EXPECT_NE(make_bridge_token(), make_bridge_token());
}

}  // namespace
}  // namespace qelvo::shell
