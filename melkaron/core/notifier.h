// Change notifications of the core's objects. A front end subscribes a
// callback and keeps the returned subscription as long as it wants to hear;
// dropping it unsubscribes. Callbacks run on the thread that notifies, which
// is the owner's: the core never notifies from a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace melkaron {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : m_cancel(std::exchange(o.m_cancel, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            m_cancel = std::exchange(o.m_cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset() {
        if (m_cancel) std::exchange(m_cancel, nullptr)();
    }

private:
    std::function<void()> m_cancel;
};

template <typename... Args>
class Notifier {
public:
    using Handler = std::function<void(Args...)>;

    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    [[nodiscard]] Subscription subscribe(Handler handler) {
        const int id = ++m_state->lastId;
        m_state->handlers.push_back({id, std::make_shared<Handler>(std::move(handler))});
        std::weak_ptr<State> state = m_state;
        return Subscription([state, id] {
            if (auto s = state.lock()) {
                auto& list = s->handlers;
                for (auto it = list.begin(); it != list.end(); ++it) {
                    if (it->id == id) {
                        list.erase(it);
                        break;
                    }
                }
            }
        });
    }

    // A handler may unsubscribe itself or others while this runs: it goes
    // over a copy, and skips those gone meanwhile.
    void notify(Args... args) const {
        const auto snapshot = m_state->handlers;
        for (const auto& entry : snapshot) {
            if (stillThere(entry.id)) (*entry.handler)(args...);
        }
    }

private:
    struct Entry {
        int id;
        std::shared_ptr<Handler> handler;
    };
    struct State {
        int lastId = 0;
        std::vector<Entry> handlers;
    };
    bool stillThere(int id) const {
        for (const auto& e : m_state->handlers)
            if (e.id == id) return true;
        return false;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace melkaron
