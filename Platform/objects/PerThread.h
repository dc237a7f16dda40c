// PerThread<T>: one T for each thread, made on first use and destroyed when
// the thread ends, that stays usable afterwards: a call made during the
// thread's (or the process's) own teardown, from another object's
// destructor, gets one T kept for such late calls and never destroyed,
// instead of a destroyed one.
#ifndef LUMORA_PLATFORM_PER_THREAD_H
#define LUMORA_PLATFORM_PER_THREAD_H

namespace platform {

template <class T> class PerThread {
public:
    static T& get() {
        // Trivially destructible, so readable for the whole of the thread's
        // teardown; the owner below clears it when it destroys the T.
        thread_local T* mine = nullptr;
        thread_local bool ended = false;
        struct Owner {
            T** slot;
            bool* over;
            ~Owner() {
                delete *slot;
                *slot = nullptr;
                *over = true;
            }
        };
        if (mine != nullptr)
            return *mine;
        if (ended)
            return late();
        thread_local Owner owner{&mine, &ended};
        (void)owner;
        mine = new T();
        return *mine;
    }

private:
    // The T of calls made after a thread's own was destroyed. Only a
    // destructor running during teardown makes such calls; they share it.
    static T& late() {
        static T* one = new T();
        return *one;
    }
};

} // namespace platform

#endif
