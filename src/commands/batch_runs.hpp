// What the batches are doing, kept apart from any page: which TVs a batch works on, and the
// provisioning run that a page loaded anew takes up again.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace qelvo {

// The TVs that batches work on: a TV is worked on by one batch at a time.
class BusyTvs {
  struct Held {
    std::mutex lock;
    std::set<std::string> serials;
  };

 public:
  // Holds its TVs until it goes.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&&) noexcept = default;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

   private:
    friend class BusyTvs;
    Claim(std::shared_ptr<Held> held, std::set<std::string> serials)
        : held_(std::move(held)), serials_(std::move(serials)) {}
    void release();
    std::shared_ptr<Held> held_;
    std::set<std::string> serials_;
  };

  // Holds every TV of `serials` (one named twice is held once), or, when any of them is held
  // already, holds none and fails with "tv busy: " and the busy serials.
  std::expected<Claim, std::string> claim(const std::vector<std::string>& serials);
  bool busy(const std::string& serial) const;

 private:
  std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

// The provisioning run kept for the page: the batch that runs, or the last one that ended,
// until a page has taken its outcomes. A new run takes the place of the kept one.
class KeptRun {
 public:
  using Id = std::uint64_t;

  // Keeps a new run of `serials` with the page's own record of it, given back as it is.
  Id start(std::vector<std::string> serials, Json page);
  // One provision://step payload of the run.
  void step(Id id, Json payload);
  // One provision://progress payload: the TV's command that runs now.
  void progress(Id id, Json payload);
  // The run's answer: its outcomes.
  void end(Id id, Json outcomes);

  // {running, serials, steps, live, outcomes, page}, or null when no run is kept.
  Json snapshot() const;
  // Whether the kept run is `id` and still runs; false when another one took its place.
  std::optional<bool> running(Id id) const;
  // The kept run's id, when one is kept.
  std::optional<Id> current() const;
  // The snapshot of run `id` once it has ended, which is then forgotten; null when `id` is not kept
  // or still runs.
  Json take(Id id);

 private:
  struct Run {
    Id id = 0;
    std::vector<std::string> serials;
    Json page;
    Json steps = Json::array();
    Json live = Json::object();  // serial -> the last progress payload
    std::optional<Json> outcomes;
  };
  Json snapshot_locked() const;

  mutable std::mutex lock_;
  Id next_ = 1;
  std::optional<Run> run_;
};

}  // namespace qelvo
