#pragma once

// The local indices of the qubit or classical bit ids that registers declare.
// A register declares a run of ids; a later register that declares an id
// again takes it over. Runs stay runs, so a register of two billion
// classical bits costs no more than a register of two.

#include <cstdint>
#include <iterator>
#include <map>
#include <optional>

namespace tessel {

class IdRanges {
public:
    // Ids first .. first + count - 1 become local indices start .. start + count - 1.
    void declare(int64_t first, uint64_t count, uint64_t start) {
        if (count == 0) return;
        const int64_t end = first + static_cast<int64_t>(count);
        auto next = runs_.lower_bound(first);
        if (next != runs_.begin()) {
            // A run that starts below `first` keeps its ids below it, and
            // those above `end` when it reaches past.
            auto before = std::prev(next);
            if (before->second.end > end) runs_.emplace(end, tail(*before, end));
            if (before->second.end > first) before->second.end = first;
        }
        while (next != runs_.end() && next->first < end) {
            if (next->second.end > end) runs_.emplace(end, tail(*next, end));
            next = runs_.erase(next);
        }
        runs_.emplace(first, Run{end, start});
    }

    // The local index of `id`; nullopt when no register declares it.
    std::optional<uint64_t> find(int64_t id) const {
        auto run = runs_.upper_bound(id);
        if (run == runs_.begin()) return std::nullopt;
        --run;
        if (id >= run->second.end) return std::nullopt;
        return run->second.start + static_cast<uint64_t>(id - run->first);
    }

private:
    struct Run {
        int64_t end;     // one past the last id
        uint64_t start;  // local index of the first id
    };

    // The part of a run from id `from` on.
    static Run tail(const std::pair<const int64_t, Run>& run, int64_t from) {
        return Run{run.second.end, run.second.start + static_cast<uint64_t>(from - run.first)};
    }

    std::map<int64_t, Run> runs_;  // keyed by first id; runs never overlap
};

}  // namespace tessel
