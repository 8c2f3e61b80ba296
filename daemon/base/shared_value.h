#pragma once
// Settings are written by the main thread (start-up and configuration re-read) while the worker
// threads read them. Each field is one atomic word, so a reader sees the old or the new value and
// never a torn one; no ordering between fields is needed.

#include <atomic>

template <typename T> class SharedValue {
  public:
    constexpr SharedValue(T initial) : value(initial) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    operator T() const { return value.load(std::memory_order_relaxed); }
    SharedValue& operator=(T next) {
        value.store(next, std::memory_order_relaxed);
        return *this;
    }

  private:
    std::atomic<T> value;
};

// An owned heap string that other threads read while its one writer replaces it. A replaced copy
// is kept until the string itself goes (readers may still hold it): strings change only when the
// user edits the configuration or a new session starts, so the retained copies stay a handful of
// bytes. The owner must outlive its readers.
class SharedString {
  public:
    SharedString() = default;
    SharedString(const SharedString&) = delete;
    SharedString& operator=(const SharedString&) = delete;
    ~SharedString();

    const char* get() const { return current.load(std::memory_order_acquire); }
    operator const char*() const { return get(); }

    // Publishes a heap copy of text (null clears) and keeps the old copy alive.
    void publish(const char* text);

  private:
    struct Retired {
        Retired* next;
        char* text;
    };
    std::atomic<char*> current{nullptr};
    Retired* retired = nullptr; // touched only by the single writer
};
