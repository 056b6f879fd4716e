// Ends its application while a worker waits for a block of its own on the
// main queue, as the library's start-up pass does when a user quits at once.
// Prints what ran, for the test that starts it.
#include "DispatchQueue.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    std::atomic<bool> ending{false};
    {
        QCoreApplication app(argc, argv);
        pf::DispatchQueue::global()->async([&ending] {
            while (!ending.load())
                std::this_thread::yield();
            pf::DispatchQueue::main()->sync([] { std::puts("main-queue block ran"); });
            std::puts("worker finished");
            std::fflush(stdout);
        });
        // No event loop runs from here on: only the end of the application
        // can serve the worker's block.
        ending = true;
    }
    std::puts("application gone");
    return 0;
}
