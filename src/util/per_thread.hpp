// A value of its own for each thread, made on the thread's first use and destroyed when the
// thread ends. A thread_local object with a destructor crashes at thread exit on MinGW-w64: GCC's
// emulated thread-local storage is freed before the destructors run (GCC bug 80816). So the value
// lives on the heap, the thread-local slot holds only its address, and the end of the thread is
// met through a pthread key, whose destructor is handed the address itself.
#pragma once

namespace kp::per_thread_detail {

using Destroy = void (*)(void*);
// One key per kind of value; `destroy` runs with the thread's value when a thread ends.
unsigned make_key(Destroy destroy);
void remember(unsigned key, void* value);

}  // namespace kp::per_thread_detail

namespace kp {

template <class T>
T& per_thread() {
    static const unsigned key = per_thread_detail::make_key([](void* value) { delete static_cast<T*>(value); });
    thread_local T* mine = nullptr;
    if (!mine) {
        mine = new T();
        per_thread_detail::remember(key, mine);
    }
    return *mine;
}

}  // namespace kp
