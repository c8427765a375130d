#pragma once
// A lock and a condition over the system's slim primitives. MinGW's std::mutex and
// std::condition_variable make a kernel handle at their first contention or wait, at any later
// moment of a long-lived object's life; these never hold a handle.
#include <mutex>

#include <windows.h>

namespace platform {

class SlimMutex {
public:
    SlimMutex() noexcept = default;
    SlimMutex(const SlimMutex&) = delete;
    SlimMutex& operator=(const SlimMutex&) = delete;

    void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }
    [[nodiscard]] bool try_lock() noexcept { return TryAcquireSRWLockExclusive(&lock_) != 0; }

private:
    friend class SlimCondition;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class SlimCondition {
public:
    SlimCondition() noexcept = default;
    SlimCondition(const SlimCondition&) = delete;
    SlimCondition& operator=(const SlimCondition&) = delete;

    void notify_one() noexcept { WakeConditionVariable(&condition_); }
    void notify_all() noexcept { WakeAllConditionVariable(&condition_); }

    template <typename Predicate>
    void wait(std::unique_lock<SlimMutex>& lock, Predicate ready) {
        while (!ready()) (void)SleepConditionVariableSRW(&condition_, &lock.mutex()->lock_, INFINITE, 0);
    }

    // False if the time ran out with the predicate still false.
    template <typename Predicate>
    [[nodiscard]] bool wait_for(std::unique_lock<SlimMutex>& lock, unsigned long timeoutMs, Predicate ready) {
        const ULONGLONG start = GetTickCount64();
        while (!ready()) {
            const ULONGLONG spent = GetTickCount64() - start;
            if (spent >= timeoutMs) return false;
            (void)SleepConditionVariableSRW(&condition_, &lock.mutex()->lock_,
                                            static_cast<DWORD>(timeoutMs - spent), 0);
        }
        return true;
    }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace platform
