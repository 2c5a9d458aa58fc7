#pragma once

#include "core/Cancellation.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

// One task at a time, tied to a key (the chat being loaded, the worktree being
// shown …). Starting it under another key cancels the run that is going; under
// the key of the run that is going it changes nothing. The body gets the run's
// token, passes it to what it awaits, and checks it (or `requireAlive`) before
// it changes any state after a `co_await`. A cancelled run ends quietly.
template <typename Key> class KeyedTask {
public:
    using Body = std::function<QCoro::Task<>(CancellationToken)>;

    KeyedTask() = default;
    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;
    ~KeyedTask() { cancel(); }

    // Starts `body` under `key` unless a run under an equal key is still
    // going. Returns whether it started. `name` labels the run in the log.
    bool start(const Key& key, Body body, const char* name = "keyed task")
    {
        if (m_state->key && *m_state->key == key)
            return false;
        m_state->source.cancel();
        m_state->source = CancellationSource();
        m_state->key = key;
        const quint64 generation = ++m_state->generation;
        runDetached(run(std::move(body), m_state->source.token(), m_state, generation), name);
        return true;
    }

    // Cancels the run that is going, if any.
    void cancel()
    {
        m_state->source.cancel();
        m_state->key.reset();
        ++m_state->generation;
    }

    // The key of the run that is going.
    std::optional<Key> currentKey() const { return m_state->key; }
    bool isRunning() const { return m_state->key.has_value(); }

private:
    struct State {
        std::optional<Key> key;
        CancellationSource source;
        quint64 generation = 0;
    };

    static QCoro::Task<> run(Body body, CancellationToken token, std::weak_ptr<State> state, quint64 generation)
    {
        // Whatever way the run ends, it stops being the current one.
        struct Finish {
            std::weak_ptr<State> state;
            quint64 generation;
            ~Finish()
            {
                if (const auto strong = state.lock(); strong && strong->generation == generation)
                    strong->key.reset();
            }
        } finish { std::move(state), generation };
        co_await body(token);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace zelmor
