// Blocks per second through a serial DispatchQueue, next to the simplest
// queue one could write instead (one std::thread draining a deque under a
// mutex and condition variable), in the same run. At the end the ratio of the
// two rates is printed for each batch size.
#include "DispatchQueue.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The baseline: a thread that runs queued blocks in order.
class BareQueue {
public:
    BareQueue() : m_thread([this] { run(); }) {}
    ~BareQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }

    void async(std::function<void()> block)
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(block));
        }
        m_cv.notify_one();
    }

    // Waits until everything queued so far has run.
    void drain()
    {
        std::mutex doneMutex;
        std::condition_variable doneCv;
        bool done = false;
        async([&] {
            std::lock_guard lock(doneMutex);
            done = true;
            doneCv.notify_one();
        });
        std::unique_lock lock(doneMutex);
        doneCv.wait(lock, [&] { return done; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_stop || !m_items.empty(); });
            if (m_items.empty())
                return;
            auto block = std::move(m_items.front());
            m_items.pop_front();
            lock.unlock();
            block();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_items;
    bool m_stop = false;
    std::thread m_thread;
};

// Some work per block, so the queue is not measured doing nothing at all.
std::atomic<std::uint64_t> g_sink{0};
void work(std::uint64_t i)
{
    g_sink.fetch_add(i * 2654435761u, std::memory_order_relaxed);
}

void BM_DispatchQueueAsync(benchmark::State &state)
{
    const auto blocks = state.range(0);
    auto queue = pf::DispatchQueue::create(QStringLiteral("bench"));
    for (auto _ : state) {
        for (std::int64_t i = 0; i < blocks; ++i)
            queue->async([i] { work(static_cast<std::uint64_t>(i)); });
        queue->sync([] {});
    }
    state.SetItemsProcessed(state.iterations() * blocks);
}

void BM_BareThreadQueueAsync(benchmark::State &state)
{
    const auto blocks = state.range(0);
    BareQueue queue;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < blocks; ++i)
            queue.async([i] { work(static_cast<std::uint64_t>(i)); });
        queue.drain();
    }
    state.SetItemsProcessed(state.iterations() * blocks);
}

// Batches of 1 measure the round trip of one block (wake-up latency); large
// batches the steady flow. Medians of several runs, since wake-ups are at the
// mercy of everything else the machine does.
BENCHMARK(BM_DispatchQueueAsync)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareThreadQueueAsync)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints the usual table, then DispatchQueue's rate over the baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find("items_per_second");
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (it == run.counters.end() || !(median || run.run_type == Run::RT_Iteration))
                continue;
            const std::string name = run.run_name.str();
            const auto slash = name.find('/');
            const std::string base = name.substr(0, slash);
            const std::string arg = slash == std::string::npos ? "" : name.substr(slash + 1);
            m_rates[arg][base] = it->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[arg, rates] : m_rates) {
            const auto ours = rates.find("BM_DispatchQueueAsync");
            const auto bare = rates.find("BM_BareThreadQueueAsync");
            if (ours == rates.end() || bare == rates.end() || bare->second <= 0)
                continue;
            std::printf("blocks per batch %s: DispatchQueue %.0f/s, bare thread queue %.0f/s, ratio %.2f\n",
                        arg.c_str(), ours->second, bare->second, ours->second / bare->second);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> m_rates;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
