#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace sim {

// Runs `serve` on `thread` and waits until it reports the port it bound.
// 0 means it could not listen; the thread has ended then.
inline quint16 StartPeerThread(std::thread &thread, std::function<void(std::promise<quint16> *)> serve)
{
    std::promise<quint16> started;
    std::future<quint16> bound = started.get_future();
    thread = std::thread([&started, serve = std::move(serve)] { serve(&started); });
    const quint16 port = bound.get();
    if (port == 0)
        thread.join();
    return port;
}

// Asks the peer's loop to end and waits for it.
inline void StopPeerThread(std::thread &thread, std::atomic<bool> &stop)
{
    if (!thread.joinable())
        return;
    stop = true;
    thread.join();
}

} // namespace sim
