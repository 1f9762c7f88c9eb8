/*
 * Feeds a list of commands to a pool and files each result under its command's index, so the
 * answer keeps the commands' order whichever run ends first. Each pass of the loop asks `stop`,
 * fills the free places, then waits for at most one run to end.
 */
#include "platform/processes/RunPool.h"

#include <map>

namespace kestrune {

std::optional<std::vector<RunResult>> runInOrder(RunPool& pool, const std::vector<Command>& commands,
                                                 const std::function<void(std::size_t, std::size_t)>& progress,
                                                 const std::function<bool()>& stop, int wakeFd) {
  return runInOrderWatching(pool, commands, {}, progress, stop, wakeFd);
}

std::optional<std::vector<RunResult>> runInOrderWatching(
    RunPool& pool, const std::vector<Command>& commands,
    const std::function<void(std::size_t index, const RunResult& result)>& ended,
    const std::function<void(std::size_t, std::size_t)>& progress, const std::function<bool()>& stop, int wakeFd) {
  std::vector<RunResult> results(commands.size());
  std::map<std::uint64_t, std::size_t> slotOf;  // ticket -> index of its command
  std::size_t next = 0;
  std::size_t done = 0;
  // With no commands the loop is skipped: `stop` is not asked and the answer is an empty vector,
  // not nullopt.
  while (done < commands.size()) {
    bool stopping = false;
    try {
      stopping = stop && stop();
    } catch (...) {
      pool.cancelAll();  // the stop's own failure (a terminal gone) leaves no run behind
      throw;
    }
    if (stopping) {
      pool.cancelAll();
      return std::nullopt;
    }
    // With capacity 2 and three commands, 0 and 1 start on the first pass, and 2 only after one of
    // them has been answered.
    while (next < commands.size() && pool.active() < pool.capacity()) {
      slotOf[pool.start(commands[next])] = next;
      ++next;
    }
    std::optional<RunResult> r = pool.waitAny(stop ? 50 : -1, wakeFd);
    if (!r) continue;
    auto it = slotOf.find(r->ticket);
    if (it == slotOf.end()) continue;  // not one of ours
    const std::size_t index = it->second;
    results[index] = std::move(*r);
    slotOf.erase(it);
    if (ended) ended(index, results[index]);
    ++done;
    if (progress) progress(done, commands.size());
  }
  return results;
}

}  // namespace kestrune
