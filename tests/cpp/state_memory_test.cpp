#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "simulator/state/state_memory.h"

namespace tessel {
namespace {

constexpr uint64_t mib = uint64_t{1} << 20;

TEST(SimulationPeak, OneCircuitHoldsItsStateAndProbabilityVector) {
    const SimulationPeak peak = simulation_peak({20});
    EXPECT_EQ(peak.states, 16 * mib + 4096);
    EXPECT_EQ(peak.probability_vectors, 8 * mib);
    EXPECT_EQ(peak.joined_probabilities, 0u);
    EXPECT_EQ(peak.joined_states, 0u);
    EXPECT_EQ(peak.runtime, 2 * mib);
    EXPECT_EQ(peak.total(), 26 * mib + 4096);
}

TEST(SimulationPeak, GroupsAddTheirProducts) {
    // Groups of 10, 6 and 4 qubits: their own vectors, the joined ones over
    // 20 qubits, and the state product over the first 16 beside the last.
    const SimulationPeak peak = simulation_peak({10, 6, 4});
    EXPECT_EQ(peak.states, 16 * ((1u << 10) + (1u << 6) + (1u << 4)) + 3 * 4096);
    EXPECT_EQ(peak.probability_vectors, 8 * ((1u << 10) + (1u << 6) + (1u << 4)));
    EXPECT_EQ(peak.joined_probabilities, 8 * mib);
    EXPECT_EQ(peak.joined_states, 16 * mib + 16 * (uint64_t{1} << 16));
}

TEST(SimulationPeak, SaturatesInsteadOfWrapping) {
    EXPECT_EQ(simulation_peak({60}).total(), UINT64_MAX);
    EXPECT_EQ(simulation_peak({40, 30}).total(), UINT64_MAX);
    EXPECT_LT(simulation_peak({59}).total(), UINT64_MAX);  // 24 * 2^59 bytes and the room still fit
    EXPECT_EQ(simulation_peak({30, 30}).total(), UINT64_MAX);
}

TEST(OutcomePeak, Parts) {
    // Keys up to 15 characters live inside their string.
    const OutcomePeak small = outcome_peak(4, 2, false, 1024);
    EXPECT_EQ(small.probability_map, 4 * 80u);
    EXPECT_EQ(small.selection_table, 0u);
    EXPECT_EQ(small.counts_map, 4 * 80u);
    EXPECT_EQ(small.counting_lists, 4 * 16u + 6 * 16u);
    EXPECT_EQ(small.total(), 320u + 320u + 160u);

    // 30-character keys take a 48-byte block; 3 shots give at most 3 counts;
    // a selection of 30 qubits sums into a table of 2^30 entries.
    const OutcomePeak wide = outcome_peak(1000, 30, true, 3);
    EXPECT_EQ(wide.probability_map, 1000 * 128u);
    EXPECT_EQ(wide.counts_map, 3 * 128u);
    EXPECT_EQ(wide.selection_table, 9 * (uint64_t{1} << 30));
    EXPECT_EQ(wide.counting_lists, 1024 * 16u + 1536 * 16u);
    EXPECT_EQ(wide.total(), wide.probability_map + wide.selection_table);  // the table is freed before counting
}

TEST(MemoryGuard, RefusesWhatIsNotAvailable) {
    EXPECT_GT(available_memory_bytes(), 0u);
    EXPECT_LE(available_memory_bytes(), physical_memory_bytes());
    EXPECT_TRUE(fits_in_memory(0));
    EXPECT_FALSE(fits_in_memory(UINT64_MAX));
    EXPECT_THROW(ensure_memory_for(available_memory_bytes() + physical_memory_bytes()), std::bad_alloc);
    EXPECT_NO_THROW(ensure_memory_for(mib));
    // A circuit's state is refused as soon as it exceeds the memory
    // available.
    uint64_t qubits = 1;
    while (simulation_peak({qubits}, false).total() <= available_memory_bytes()) ++qubits;
    EXPECT_THROW(ensure_state_fits(qubits), std::bad_alloc);
    EXPECT_NO_THROW(ensure_state_fits(10));
}

// A cgroup tree in a temporary folder: files written under it by path.
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cgroup_tree_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf " + root_).c_str()), 0); }

    void write(const std::string& path, const std::string& text) {
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            mkdir((root_ + "/" + path.substr(0, slash)).c_str(), 0700);
        }
        std::ofstream(root_ + "/" + path) << text;
    }
    uint64_t left(const std::string& proc_cgroup) {
        write("self_cgroup", proc_cgroup);
        return cgroup_memory_left((root_ + "/self_cgroup").c_str(), (root_ + "/fs").c_str());
    }

    std::string root_;
};

TEST_F(CgroupTree, V2TheLeastLimitLessUsageUpTheTree) {
    write("fs/cgroup.controllers", "memory\n");
    write("fs/box/memory.max", "1000000\n");
    write("fs/box/memory.current", "300000\n");
    write("fs/box/memory.stat", "anon 200000\ninactive_file 50000\nactive_file 50000\n");
    write("fs/box/job/memory.max", "max\n");
    write("fs/box/job/memory.current", "100000\n");
    // The box's limit rules the job's cgroup, which has none; the page cache
    // the kernel can drop counts as left.
    EXPECT_EQ(left("0::/box/job\n"), 1000000u - 250000u);
    write("fs/box/job/memory.max", "200000\n");
    EXPECT_EQ(left("0::/box/job\n"), 100000u);
    write("fs/box/job/memory.current", "900000\n");
    EXPECT_EQ(left("0::/box/job\n"), 0u);
}

TEST_F(CgroupTree, V1MemoryHierarchy) {
    write("fs/memory/a/memory.limit_in_bytes", "9223372036854771712\n");
    write("fs/memory/a/memory.usage_in_bytes", "5000\n");
    write("fs/memory/memory.limit_in_bytes", "80000\n");
    write("fs/memory/memory.usage_in_bytes", "30000\n");
    write("fs/memory/memory.stat", "cache 100\ntotal_inactive_file 10000\n");
    write("fs/cpu/a/memory.limit_in_bytes", "1\n");  // not the memory controller's
    EXPECT_EQ(left("2:cpu:/a\n4:memory:/a\n1:name=systemd:/\n"), 60000u);
}

TEST_F(CgroupTree, WithoutALimit) {
    write("fs/memory/memory.limit_in_bytes", "1000\n");
    write("fs/cgroup.controllers", "\n");
    write("fs/free/memory.max", "max\n");
    write("fs/free/memory.current", "123\n");
    const std::vector<std::string> cases = {
        "",                  // no line
        "3:cpu,cpuacct:/\n",  // no memory controller
        "0::/free\n",        // v2, no limit
        "0::/gone\n",        // a path that is not there: the mount's own cgroup
        "garbage\n",
    };
    for (const auto& proc_cgroup : cases) EXPECT_EQ(left(proc_cgroup), UINT64_MAX) << proc_cgroup;
    // A cgroup file that cannot be read.
    EXPECT_EQ(cgroup_memory_left((root_ + "/none").c_str(), root_.c_str()), UINT64_MAX);
}

TEST(MemoryGuard, CountsTheAddressSpaceLimit) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    if (before.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(address_space_left(), UINT64_MAX);
    }
    // A limit 256 MiB above what the process maps now leaves at most that.
    const uint64_t room = 256 * mib;
    std::ifstream status("/proc/self/status");
    uint64_t mapped = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
    }
    ASSERT_GT(mapped, 0u);
    rlimit squeezed = before;
    squeezed.rlim_cur = mapped + room;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &squeezed), 0);
    const uint64_t left = address_space_left();
    const uint64_t available = available_memory_bytes();
    const bool fits_twice_room = fits_in_memory(2 * room);
    EXPECT_THROW(ensure_state_fits(24), std::bad_alloc);  // 256 MiB of state and more
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_LE(left, room);
    EXPECT_GT(left, room / 2);
    EXPECT_LE(available, left);
    EXPECT_FALSE(fits_twice_room);
}

}  // namespace
}  // namespace tessel
