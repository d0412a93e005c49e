#include "commands/batch_runs.hpp"

namespace qelvo {

BusyTvs::Claim& BusyTvs::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::move(other.held_);
    serials_ = std::move(other.serials_);
  }
  return *this;
}

BusyTvs::Claim::~Claim() { release(); }

void BusyTvs::Claim::release() {
  if (!held_) return;
  std::lock_guard guard(held_->lock);
  for (const auto& serial : serials_) held_->serials.erase(serial);
  held_.reset();
}

std::expected<BusyTvs::Claim, std::string> BusyTvs::claim(const std::vector<std::string>& serials) {
  std::set<std::string> wanted(serials.begin(), serials.end());
  std::lock_guard guard(held_->lock);
  std::string busy;
  for (const auto& serial : wanted) {
    if (!held_->serials.contains(serial)) continue;
    busy += busy.empty() ? serial : ", " + serial;
  }
  if (!busy.empty()) return std::unexpected("tv busy: " + busy);
  held_->serials.insert(wanted.begin(), wanted.end());
  return Claim(held_, std::move(wanted));
}

bool BusyTvs::busy(const std::string& serial) const {
  std::lock_guard guard(held_->lock);
  return held_->serials.contains(serial);
}

KeptRun::Id KeptRun::start(std::vector<std::string> serials, Json page) {
  std::lock_guard guard(lock_);
  Run run;
  run.id = next_++;
  run.serials = std::move(serials);
  run.page = std::move(page);
  run_ = std::move(run);
  return run_->id;
}

void KeptRun::step(Id id, Json payload) {
  std::lock_guard guard(lock_);
  if (!run_ || run_->id != id) return;
  if (payload.contains("serial") && payload["serial"].is_string())
    run_->live.erase(payload["serial"].get<std::string>());
  run_->steps.push_back(std::move(payload));
}

void KeptRun::progress(Id id, Json payload) {
  std::lock_guard guard(lock_);
  if (!run_ || run_->id != id || !payload.contains("serial") || !payload["serial"].is_string()) return;
  auto serial = payload["serial"].get<std::string>();
  run_->live[serial] = std::move(payload);
}

void KeptRun::end(Id id, Json outcomes) {
  std::lock_guard guard(lock_);
  if (!run_ || run_->id != id) return;
  run_->live = Json::object();
  run_->outcomes = std::move(outcomes);
}

Json KeptRun::snapshot_locked() const {
  if (!run_) return nullptr;
  Json live = Json::array();
  for (const auto& [serial, payload] : run_->live.items()) live.push_back(payload);
  return Json{{"running", !run_->outcomes.has_value()},
              {"serials", run_->serials},
              {"steps", run_->steps},
              {"live", std::move(live)},
              {"outcomes", run_->outcomes.value_or(nullptr)},
              {"page", run_->page}};
}

Json KeptRun::snapshot() const {
  std::lock_guard guard(lock_);
  return snapshot_locked();
}

std::optional<bool> KeptRun::running(Id id) const {
  std::lock_guard guard(lock_);
  if (!run_ || run_->id != id) return std::nullopt;
  return !run_->outcomes.has_value();
}

std::optional<KeptRun::Id> KeptRun::current() const {
  std::lock_guard guard(lock_);
  if (!run_) return std::nullopt;
  return run_->id;
}

Json KeptRun::take(Id id) {
  std::lock_guard guard(lock_);
  if (!run_ || run_->id != id || !run_->outcomes) return nullptr;
  Json taken = snapshot_locked();
  run_.reset();
  return taken;
}

}  // namespace qelvo
