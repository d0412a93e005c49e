// The batch fan-out and provision_batch.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "async/runtime.hpp"
#include "batch/fan_out.hpp"
#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "download/apk_cache.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/https_server.hpp"
#include "support/temp_home.hpp"
#include "support/tv_app_apk.hpp"

namespace qelvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks that a batch of TVs is worked on in parallel within a limit and answered in job order.
// fan_out is tested alone with timed coroutines, which this helper runs on the runtime while the
// test thread blocks for the result. The provision_batch tests go through the dispatcher to a
// simulated TV: arguments, backend and APK proofs come first, then the work, which reports through
// events. BusyTvs keeps two batches off the same TV, and provision_run hands a page the state of a
// run and, once ended, its outcomes.
template <class T>
T run_on_runtime(asio::awaitable<T> work) {
  // use_future turns the coroutine's end into a std::future, and an exception that escapes the
  // work is thrown again by get().
  auto f = asio::co_spawn(runtime_executor(), std::move(work), asio::use_future);
  return f.get();
}

TEST(FanOut, PermitsAreClampedToOneToEight) {
  // Zero is raised to 1, since no permits would mean no progress, and anything above 8 is cut to
  // 8.
  const std::pair<std::uint64_t, std::size_t> cases[] = {{0, 1}, {1, 1}, {3, 3}, {8, 8}, {9, 8}, {100, 8}};
  for (auto [asked, permits] : cases) EXPECT_EQ(batch_permits(asked), permits) << asked;
}

TEST(FanOut, AnswersInItemOrderWithinThePermitsWhateverTheFinishOrder) {
  // Shared by all running items: now counts those inside the body, most keeps the peak, and
  // finished, guarded by the lock, records the order of completion.
  struct Counter {
    std::atomic<int> now{0}, most{0};
    std::mutex lock;
    std::vector<int> finished;
  };
  auto counter = std::make_shared<Counter>();
  auto body = [counter](const int& item) -> asio::awaitable<std::string> {
    int now = ++counter->now;
    // Raises the peak without a lock. A failed exchange reloads m with the current peak, so the
    // loop ends once this item's count is stored or a higher one is already there. With now 2 and
    // most 1 it stores 2.
    for (int m = counter->most; now > m && !counter->most.compare_exchange_weak(m, now);) {
    }
    co_await sleep_for(std::chrono::milliseconds(item * 40));
    // Leaves before the count is lowered and before the item is recorded, so the lost handler has
    // to lower the count.
    if (item == 3) throw std::runtime_error("lost");
    {
      std::lock_guard g(counter->lock);
      counter->finished.push_back(item);
    }
    --counter->now;
    co_return "item " + std::to_string(item);
  };
  // Supplies the answer for an item whose body threw, and does the decrement that body missed;
  // without it the count would stay one too high and spoil the peak.
  auto lost = [counter](const int& item) {
    --counter->now;
    return "lost " + std::to_string(item);
  };
  std::vector<int> items = {5, 1, 3, 2, 1, 4};
  auto results = run_on_runtime(fan_out(items, 2, body, lost));
  // Answers follow the position in the list, so the repeated item 1 appears twice and the thrown
  // item 3 keeps its place.
  EXPECT_EQ(results, (std::vector<std::string>{"item 5", "item 1", "lost 3", "item 2", "item 1", "item 4"}));
  EXPECT_LE(counter->most.load(), 2);
  // With two permits, item 5 (200 ms) starts beside item 1 (40 ms), which ends first and frees its
  // permit for the next.
  EXPECT_NE(counter->finished.front(), 5);  // the long first item did not hold up the others

  // No items and a request for zero permits must still complete, not wait for work that never
  // comes.
  auto none = run_on_runtime(fan_out(std::vector<int>{}, 0, body, lost));
  EXPECT_TRUE(none.empty());
}

class ProvisionBatch : public testing::Test {
 protected:
  // The order of these members matters: the home must stand before apk_cache_dir() is asked below,
  // and cache must be set before apk is written into it.
  test::TempHome home;
  test::FakeTv tv;
  AppState state;
  fs::path cache = *apk_cache_dir();
  test::CachedApk apk = test::write_cached_apk(cache, 1005);

  void SetUp() override { install_adb(state, tv.backend()); }

  // A complete, valid job; its version code matches the fixture's APK, so a test changes only the
  // field it is about.
  static Json job(const std::string& serial, const fs::path& apk_path) {
    return Json{{"serial", serial},           {"roomId", "r-" + serial},
                {"roomNumber", "1" + serial}, {"apkPath", apk_path.string()},
                {"activationCode", "K7QW3Z"}, {"installId", "7f3c2a1e-55aa-4b0c-9d1e"},
                {"apkVersionCode", 1005}};
  }
  Reply batch(const Json& jobs, std::uint64_t concurrency) {
    return test::call(state, "provision_batch", Json{{"jobs", jobs}, {"concurrency", concurrency}});
  }
};

TEST_F(ProvisionBatch, FailsBeforeAnyTvIsTouchedWhenAnApkIsNotProven) {
  tv.add_tv("TV1");
  test::TempDir elsewhere;
  auto outside = test::write_cached_apk(elsewhere.path(), 1005);
  auto sibling = test::write_cached_apk(cache.parent_path() / "apk-old", 1005);
  auto altered = test::write_cached_apk(cache, 1006);
  // The file keeps the name made from the digest of content 1006 but now holds content 1007, so it
  // passes the name check and fails on its bytes.
  test::write_file(altered.path, test::tv_app_apk_content(1007));
  test::write_file(cache / "release.apk", test::tv_app_apk_content(1005));
  fs::create_symlink(outside.path, cache / "link.apk");

  const std::pair<fs::path, std::string> cases[] = {
      {outside.path, "apk outside the verified cache"},
      {sibling.path, "apk outside the verified cache"},
      {cache / "link.apk", "apk outside the verified cache"},
      {cache / "release.apk", "apk outside the verified cache"},  // not named by its digest
      {altered.path, "checksum mismatch"},
      {cache / "missing.apk", "apk missing"},
  };
  test::EventRecorder events;
  for (const auto& [bad, failure] : cases) {
    SCOPED_TRACE(bad.string());
    // The first job is sound, so a refusal here shows that one bad APK stops the whole batch and
    // not only its own job.
    auto reply = batch(Json::array({job("TV1", apk.path), job("TV1", bad)}), 2);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, failure);
  }
  // Checked once after all cases: not one adb command was run and no event was sent.
  EXPECT_TRUE(tv.argv_log().empty());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(ProvisionBatch, ArgumentsAndTheBackendAreCheckedFirst) {
  // A discarded value, which cannot occur in real JSON, serves as the sign to remove the key
  // instead of setting it.
  auto bad_job = [&](const char* key, Json value) {
    Json j = job("TV1", apk.path);
    if (value.is_discarded())
      j.erase(key);
    else
      j[key] = value;
    return batch(Json::array({j}), 1).error;
  };
  for (auto [key, value] : std::vector<std::pair<const char*, Json>>{{"apkVersionCode", -1},
                                                                     {"apkVersionCode", 2.5},
                                                                     {"serial", Json(Json::value_t::discarded)},
                                                                     {"serial", 7}}) {
    EXPECT_TRUE(bad_job(key, value).starts_with("invalid args `jobs` for command `provision_batch`: ")) << key;
  }
  EXPECT_TRUE(batch(Json::array({"TV1"}), 1).error.starts_with("invalid args `jobs`"));
  EXPECT_TRUE(batch(Json::object(), 1).error.starts_with("invalid args `jobs`"));

  // What a job may leave open: a null activation code, no version code, and an extra key that is
  // ignored.
  Json loose = job("TV1", apk.path);
  loose["activationCode"] = nullptr;
  loose.erase("apkVersionCode");
  loose["extra"] = true;
  tv.add_tv("TV1");
  test::EventRecorder events;
  auto ok = batch(Json::array({loose}), 1);
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_TRUE(ok.value[0]["ok"].get<bool>());

  // No backend is installed here, and the empty job list leaves nothing else to fail on.
  AppState empty;
  auto reply = test::call(empty, "provision_batch", Json{{"jobs", Json::array()}, {"concurrency", 1}});
  EXPECT_EQ(reply.error, "adb not ready");
  // With a backend, no jobs and a concurrency of 0 are valid and give an empty array.
  auto none = batch(Json::array(), 0);
  EXPECT_EQ(none.value, Json::array());
}

TEST_F(ProvisionBatch, AnswersInJobOrderWhileEventsFollowTheWork) {
  for (auto serial : {"TV1", "TV2", "TV3"}) tv.add_tv(serial);
  // TV3 is quickest, then TV1, then TV2, seconds apart so that a loaded machine cannot reorder them
  tv.add_response({{"serial", "TV1"}, {"shell", "pm grant .*"}, {"delay", 2.0}});
  tv.add_response({{"serial", "TV2"}, {"shell", "pm grant .*"}, {"delay", 4.0}});
  // Goes out of the cache folder and back in, so the batch has to resolve the path before judging
  // it.
  auto roundabout = cache / ".." / "apk" / apk.path.filename();
  test::EventRecorder events;
  auto reply = batch(Json::array({job("TV1", roundabout), job("TV2", roundabout), job("TV3", roundabout)}), 3);
  ASSERT_TRUE(reply.ok) << reply.error;

  std::vector<std::string> answered, last_steps;
  for (auto& o : reply.value) answered.push_back(o["serial"]);
  EXPECT_EQ(answered, (std::vector<std::string>{"TV1", "TV2", "TV3"}));
  // The "verify" step comes last, so the order of its events is the order in which the TVs
  // finished: TV3 without delay, TV1 after 2 seconds, TV2 after 4.
  for (auto& e : events.named("provision://step"))
    if (e.payload["step"]["id"] == "verify") last_steps.push_back(e.payload["serial"]);
  EXPECT_EQ(last_steps, (std::vector<std::string>{"TV3", "TV1", "TV2"}));
  // Three TVs with seven step events each.
  EXPECT_EQ(events.named("provision://step").size(), 21u);
  auto progress = events.named("provision://progress");
  ASSERT_FALSE(progress.empty());
  // Already the first progress event has an entry for every TV in the batch.
  EXPECT_EQ(progress[0].payload.size(), 3u);

  // every install took the one private copy of the bytes that were proven
  std::set<std::string> given;
  // The last argument of an install command is the APK path; a set of size one means that all
  // three TVs were given the same file.
  for (auto& argv : tv.argv_log())
    if (argv.size() > 2 && argv[2] == "install") given.insert(argv.back());
  EXPECT_EQ(given.size(), 1u);
  for (auto serial : {"TV1", "TV2", "TV3"})
    EXPECT_EQ(tv.installed_sha256(serial), std::vector<std::string>{apk.sha256});
}

TEST_F(ProvisionBatch, NeverRunsMoreTvsAtOnceThanItsPermits) {
  Json jobs = Json::array();
  for (int i = 1; i <= 5; ++i) {
    auto serial = "TV" + std::to_string(i);
    tv.add_tv(serial);
    jobs.push_back(job(serial, apk.path));
  }
  // Gives each adb command some duration; commands that ended at once might never overlap, and the
  // peak would prove nothing.
  tv.edit([](Json& s) { s["adb"]["latency"] = 0.05; });
  auto reply = batch(jobs, 2);
  ASSERT_TRUE(reply.ok) << reply.error;
  for (auto& o : reply.value) EXPECT_TRUE(o["ok"].get<bool>()) << o.dump();
  auto adb = tv.state()["adb"];
  EXPECT_LE(adb["max_in_flight"].get<int>(), 2);
  // Nothing is still running once the reply has arrived.
  EXPECT_EQ(adb["in_flight"], 0);
}

// A command started without waiting for its answer.
std::future<Reply> start(AppState& state, const std::string& name, const Json& args) {
  // A promise cannot be copied, so a shared pointer holds it and the callback stays copyable. The
  // callback's share also keeps the promise alive after this function returns.
  auto answer = std::make_shared<std::promise<Reply>>();
  auto future = answer->get_future();
  EXPECT_TRUE(dispatch_command(state, CommandCall{name, args, [answer](Reply r) { answer->set_value(std::move(r)); }}));
  return future;
}

TEST(BusyTvs, HoldsEachTvForOneClaimAtATime) {
  BusyTvs tvs;
  auto first = tvs.claim({"TV1", "TV2", "TV1"});  // a TV named twice in one batch is one claim
  ASSERT_TRUE(first.has_value()) << first.error();
  // The message names only the TVs already held, TV1 before TV2 although they were asked for in
  // the other order, and leaves out the free TV3.
  EXPECT_EQ(tvs.claim({"TV3", "TV2", "TV1"}).error(), "tv busy: TV1, TV2");
  EXPECT_FALSE(tvs.busy("TV3"));  // a refused claim holds nothing
  {
    // The claim is an owner: leaving this block releases TV3 without a call.
    auto other = tvs.claim({"TV3"});
    EXPECT_TRUE(other.has_value());
    EXPECT_TRUE(tvs.busy("TV3"));
  }
  EXPECT_FALSE(tvs.busy("TV3"));
  *first = BusyTvs::Claim();
  // Assigning an empty claim over the old one released both TVs, which the next line claims again.
  EXPECT_FALSE(tvs.busy("TV1"));
  EXPECT_TRUE(tvs.claim({"TV1", "TV2"}).has_value());
}

TEST_F(ProvisionBatch, KeepsTheRunForThePageUntilItsOutcomesAreTaken) {
  for (auto serial : {"TV1", "TV2"}) tv.add_tv(serial);
  // Holds TV2 back for 3 seconds, the window in which the run is seen half done and other batches
  // are refused.
  tv.add_response({{"serial", "TV2"}, {"shell", "pm grant .*"}, {"delay", 3.0}});
  const Json page = {{"registrations", {{"TV1", {{"deviceId", "d-1"}, {"provisionId", "p-1"}}}}}};
  // No run has been started yet, so the answer is null and not an error.
  EXPECT_EQ(test::call(state, "provision_run", Json{{"wait", false}}).value, nullptr);

  auto running =
      start(state, "provision_batch",
            Json{{"jobs", {job("TV1", apk.path), job("TV2", apk.path)}}, {"concurrency", 2}, {"page", page}});
  Json seen;
  // Polls for at most 200 times 50 ms, about 10 seconds, so a run that never gets there fails the
  // test instead of hanging it.
  for (int i = 0; i < 200; ++i) {  // until TV1 has finished while TV2 still works
    seen = test::call(state, "provision_run", Json{{"wait", false}}).value;
    if (seen.is_object() && seen["steps"].dump().find("\"verify\"") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(seen.is_object()) << seen.dump();
  EXPECT_TRUE(seen["running"].get<bool>());
  EXPECT_EQ(seen["serials"], (Json{"TV1", "TV2"}));
  EXPECT_EQ(seen["page"], page);
  // Null while the run is going on, even though TV1 is already through.
  EXPECT_EQ(seen["outcomes"], nullptr);
  EXPECT_EQ(seen["steps"][0]["serial"].is_string(), true);

  // While it runs, no second batch may work on its TVs; other TVs are free.
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"provision_batch", Json{{"jobs", {job("TV3", apk.path), job("TV2", apk.path)}}, {"concurrency", 1}}},
           {"workspace_batch", Json{{"serials", {"TV1"}}, {"action", {{"type", "uninstall"}}}, {"concurrency", 1}}}}) {
    // The first batch overlaps only in TV2 and is refused whole; the second shows that claims hold
    // across different commands.
    auto refused = test::call(state, name, args);
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_TRUE(refused.error.starts_with("tv busy: ")) << refused.error;
  }
  tv.add_tv("TV3");
  auto beside = test::call(state, "workspace_batch",
                           Json{{"serials", {"TV3"}}, {"action", {{"type", "uninstall"}}}, {"concurrency", 1}});
  EXPECT_TRUE(beside.ok) << beside.error;
  // The workspace batch that just ended did not replace or end the provisioning run being kept.
  EXPECT_TRUE(test::call(state, "provision_run", Json{{"wait", false}}).value["running"].get<bool>());

  // The page that waits gets the ended run once, with the batch's own answer.
  auto taken = test::call(state, "provision_run", Json{{"wait", true}});
  auto answer = running.get();
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(taken.ok) << taken.error;
  EXPECT_FALSE(taken.value["running"].get<bool>());
  EXPECT_EQ(taken.value["outcomes"], answer.value);
  EXPECT_EQ(taken.value["page"], page);
  EXPECT_EQ(taken.value["live"], Json::array());
  // Two TVs with seven steps each.
  EXPECT_EQ(taken.value["steps"].size(), 14u);
  // With no run left, even a waiting call returns at once.
  EXPECT_EQ(test::call(state, "provision_run", Json{{"wait", true}}).value, nullptr);
  EXPECT_EQ(test::call(state, "provision_run", Json{{"wait", false}}).value, nullptr);

  // Once the batch is done, its TVs take a new one.
  auto again = batch(Json::array({job("TV2", apk.path)}), 1);
  EXPECT_TRUE(again.ok) << again.error;
  auto ended = test::call(state, "provision_run", Json{{"wait", false}}).value;
  EXPECT_FALSE(ended["running"].get<bool>());  // kept until a page takes it
  // This batch was sent without a page, and nothing of the earlier run's page carries over.
  EXPECT_EQ(ended["page"], nullptr);
  EXPECT_EQ(ended["outcomes"], again.value);
  // wait has to be a boolean; a string is refused, not converted.
  EXPECT_EQ(test::call(state, "provision_run", Json{{"wait", "yes"}}).ok, false);
}

}  // namespace
}  // namespace qelvo
