/*
 * Wraps pthread keys: at thread exit the key's destructor runs only for a thread whose remembered
 * value is not null.
 */
#include "util/per_thread.hpp"

#include <pthread.h>

#include <stdexcept>

namespace kp::per_thread_detail {

unsigned make_key(Destroy destroy) {
    pthread_key_t key;
    if (pthread_key_create(&key, destroy) != 0) throw std::runtime_error("pthread_key_create");
    return unsigned(key);
}

void remember(unsigned key, void* value) { pthread_setspecific(pthread_key_t(key), value); }

}  // namespace kp::per_thread_detail
