#pragma once

#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

// Waits at most `limit` for `task`. Yields the task's result when it finishes
// in time and nothing when the time is up. The task itself is never cancelled:
// it keeps running after the wrapper has given up, so its side effects (a
// store write, an alert about a late failure) still happen.
//
// An exception from the task is rethrown by the wrapper when it arrives in
// time; after the limit nobody is waiting for it any more and it is dropped.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit);

namespace withtimeout_detail {

// Shared between the wrapper, which may return early, and the runner, which
// keeps the wrapped task alive until it finishes. Whoever settles first
// resumes the wrapper; the other finds `settled` set and does nothing.
template <typename T> struct State {
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    bool settled = false;
    std::coroutine_handle<> waiter;
    QTimer timer;

    void settle()
    {
        if (settled)
            return;
        settled = true;
        timer.stop();
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
};

// Holds a plain pointer: the wrapper keeps the state alive while it waits.
// (A temporary that owns a shared_ptr inside a co_await expression is
// destroyed twice by g++ 12, so the awaiter is also a named local.)
template <typename T> struct Settled {
    State<T> *state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    void await_resume() const noexcept {}
};

// Owns the wrapped task for as long as it runs. It is started and then left
// alone: a QCoro task whose handle is dropped runs on and frees itself when
// done, which is what keeps the wrapped coroutine alive after the wrapper
// returned.
template <typename T> QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        state->result.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    state->settle();
}

} // namespace withtimeout_detail

template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    using namespace withtimeout_detail;
    auto state = std::make_shared<State<T>>();
    state->timer.setSingleShot(true);
    state->timer.setInterval(limit);
    // The timer belongs to the state, so the connection cannot outlive it.
    QObject::connect(&state->timer, &QTimer::timeout, [raw = state.get()] { raw->settle(); });
    state->timer.start();
    // Deliberately not kept: see run().
    (void)run(std::move(task), state);

    Settled<T> settled{state.get()};
    co_await settled;

    if (!state->finished)
        co_return std::nullopt;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->result);
}
